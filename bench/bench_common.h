// Small helpers shared by the benchmark programs: the command line, a wall
// clock and the order statistics of a run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

struct Args {
    bool quick = false; // a short run that only shows the program still works
    std::string tmpDir = "/tmp";
    std::vector<std::string> rest;
    Args(int argc, char** argv) {
        if (const char* t = std::getenv("TMPDIR"); t && *t) tmpDir = t;
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--quick") == 0)
                quick = true;
            else
                rest.emplace_back(argv[i]);
        }
    }
    // The value after `--name`, or `fallback`.
    std::string Get(const char* name, const std::string& fallback) const {
        for (std::size_t i = 0; i + 1 < rest.size(); ++i)
            if (rest[i] == name) return rest[i + 1];
        return fallback;
    }
};

inline double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename F> double TimeMs(F&& f) {
    const double start = NowMs();
    f();
    return NowMs() - start;
}

// The value below which `q` of the samples lie (nearest rank).
inline double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}
inline double Median(const std::vector<double>& v) {
    return Quantile(v, 0.5);
}

} // namespace bench
