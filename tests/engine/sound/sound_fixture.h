// Shared by the sound and music part tests: a private folder for the files a
// test makes, the engine log read back, message boxes caught, and samples
// pulled from the mixer.
#pragma once

#include "dsound/mixer.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "tools/jub/jub_writer.h"
#include "win32/msgbox.h"
#include "win32/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace soundtest {

namespace fs = std::filesystem;

inline std::vector<std::string> g_boxes;

class PartTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(testing::TempDir()) /
                (std::string("engine_sound_") + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        EnterAppFolder();
        m_logName = std::string("sound_test_") + std::to_string(::getpid()) + ".log";
        SetLogFile(m_logName.c_str());
        g_boxes.clear();
        SetMessageBoxSink([](HWND, const char* text, const char* caption, UINT type) {
            g_boxes.push_back(std::string(caption) + "|" + text + "|" + std::to_string(type));
            return 1;
        });
    }
    void TearDown() override {
        SetMessageBoxSink(nullptr);
        std::error_code ec;
        fs::remove(Win32PathToNative(GetLogPath()), ec);
        SetLogFile("");
        fs::remove_all(m_dir, ec);
    }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    static void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    static std::string LogText() {
        std::ifstream f(Win32PathToNative(GetLogPath()), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    fs::path m_dir;
    std::string m_logName;
};

// Stereo 16-bit PCM frames all holding one level per channel.
inline std::vector<std::uint8_t> LevelPcm(int frames, std::int16_t left, std::int16_t right) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        samples.push_back(left);
        samples.push_back(right);
    }
    return jub::PcmBytes(samples);
}

inline std::vector<float> Pull(std::size_t frames) {
    std::vector<float> out(frames * 2);
    AudioMixer::Get().Render(out.data(), frames);
    return out;
}

// Mean of one channel over frames [from, to).
inline double Mean(const std::vector<float>& out, int channel, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += out[2 * i + channel];
    return sum / static_cast<double>(to - from);
}

// Amplitude of one frequency in one channel over frames [from, to).
inline double Tone(const std::vector<float>& out, int channel, std::size_t from, std::size_t to, double hz) {
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0;
        re += out[2 * i + channel] * std::cos(w);
        im += out[2 * i + channel] * std::sin(w);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(to - from);
}

inline double Peak(const std::vector<float>& out) {
    double peak = 0;
    for (float v : out)
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
    return peak;
}

inline double MillibelGain(double mB) {
    return std::pow(10.0, mB / 2000.0);
}

} // namespace soundtest
