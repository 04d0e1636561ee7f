// The whole game frame by frame from every start position of the title menu,
// with the fire button held and the player invincible (the same script as
// the start-position test), on the headless device or, built with
// KORVEL_HARNESS_GL, the OpenGL device in a window. A frame is the time from
// one end of frame to the next: game logic, stage building and drawing.
// Prints one JSON object a start position: median, p99 and max milliseconds,
// the frame the max falls on, the game thread's own CPU time in that frame
// and, from the scheduler, its time running and its time waiting for a CPU
// there, and the wall and CPU time of the frame that builds the first stage
// set. `--frame-log FILE` also writes one line a frame: start, frame, wall,
// game-thread CPU and whole-process CPU milliseconds, the frame's end on the
// monotonic clock (to line it up with a profiler's record), the game thread's
// voluntary and involuntary context switches, and its running and waiting
// milliseconds; to find which frames are slow and whether the game thread
// worked, waited for a lock or a CPU (and for which other thread, from the
// process CPU), or was held by the machine.
#include "bench/bench_common.h"
#include "game/framework/app.h"
#include "game/framework/widgets.h"
#include "game/play/play_scene.h"
#include "tests/game/harness/harness.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <tuple>
#include <utility>
#include <thread>
#include <vector>

namespace {

// The game opens on the title, where a player picks the start position; the
// script's change of scene after the title's last frame then starts the play
// there, as the title's start-position selector does. The title is shown for
// one second at sixty frames a second, the least a player takes to choose (the
// game itself shows its logo for seconds before the title).
class StartAt : public CGameSceneFactory {
public:
    CGameScene* Create(int id) override {
        const bool opening = !bOpened;
        bOpened = true;
        if (id == SCENE_LOGO) id = opening ? SCENE_TITLE : SCENE_PLAY;
        return CGameSceneFactory::Create(id);
    }
    bool bOpened = false;
};

double CpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
// CPU time of the calling thread: what a frame costs the game thread itself,
// whatever else the machine runs.
double ThreadCpuMs() {
    return CpuMs(CLOCK_THREAD_CPUTIME_ID);
}
// The calling thread's time on a CPU and its time waiting for one while
// ready to run, in ms, from the scheduler's own count; {-1, -1} where the
// system keeps none. A frame whose wall time is neither is a frame the
// thread spent blocked, or one the machine took from it unseen (a virtual
// machine's stalls).
std::pair<double, double> ThreadRunAndWait() {
    static const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[128];
    const ssize_t n = fd < 0 ? -1 : ::pread(fd, text, sizeof text - 1, 0);
    unsigned long long run = 0, wait = 0;
    if (n <= 0) return {-1, -1};
    text[n] = 0;
    if (std::sscanf(text, "%llu %llu", &run, &wait) != 2) return {-1, -1};
    return {static_cast<double>(run) / 1e6, static_cast<double>(wait) / 1e6};
}

// What a frame is measured by, read at one moment on the game thread: the
// wall clock, the thread's and the whole process's CPU time, the thread's
// time running and waiting for a CPU (ms), and its context switches: waits
// (voluntary) and preemptions (involuntary). A frame is the difference of
// two readings.
struct Reading {
    double wall = 0, cpu = 0, processCpu = 0, run = 0, wait = 0;
    long waits = 0, preemptions = 0;

    static Reading Now() {
        Reading r;
        r.wall = bench::NowMs();
        r.cpu = ThreadCpuMs();
        r.processCpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
        std::tie(r.run, r.wait) = ThreadRunAndWait();
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        r.waits = u.ru_nvcsw;
        r.preemptions = u.ru_nivcsw;
        return r;
    }

    Reading operator-(const Reading& o) const {
        return Reading{wall - o.wall, cpu - o.cpu,     processCpu - o.processCpu,  run - o.run,
                       wait - o.wait, waits - o.waits, preemptions - o.preemptions};
    }
};

} // namespace

constexpr int kTitleFrames = 60;
// The frame that builds the play and its first stage set: the one after the
// title's last.
constexpr int kBuildFrame = kTitleFrames + 1;

// Time of frame `frame` (the first timed frame is frame 2); 0 when not run.
double At(const std::vector<double>& times, int frame) {
    const std::size_t i = static_cast<std::size_t>(frame - 2);
    return i < times.size() ? times[i] : 0.0;
}

// Waits until the given frame's time at sixty frames a second has come.
void PaceTitleFrame(double since, int frame) {
    const double due = since + frame * (1000.0 / 60.0);
    while (bench::NowMs() < due)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

int main(int argc, char** argv) {
    const bench::Args args(argc, argv);
    const int frames = args.quick ? 120 : std::atoi(args.Get("--frames", "900").c_str());
    const int only = std::atoi(args.Get("--start", "-1").c_str());
    const std::string frameLogPath = args.Get("--frame-log", "");
    FILE* frameLog = nullptr;
    if (!frameLogPath.empty() && !(frameLog = std::fopen(frameLogPath.c_str(), "w"))) {
        std::fprintf(stderr, "frame_bench: cannot write %s\n", frameLogPath.c_str());
        return 1;
    }
#ifdef KORVEL_HARNESS_GL
    const char* device = "gl";
#else
    const char* device = "headless";
#endif
    int index = 0;
    for (const StartPosition& start : kStartPositions) {
        const int i = index++;
        if (only >= 0 && i != only) continue;
        if (args.quick && only < 0 && i > 0) break;
        std::vector<Reading> measured; // each frame's
        std::vector<double> times, cpu, ends;
        Reading last;
        harness::Options options;
        options.makeFactory = [] { return new StartAt; };
        double titleStart = 0;
        options.afterFrame = [&](App& app, int frame) {
            Reading now = Reading::Now();
            if (frame > 1) {
                measured.push_back(now - last);
                times.push_back(measured.back().wall);
                cpu.push_back(measured.back().cpu);
                ends.push_back(now.wall);
            } else {
                titleStart = now.wall;
            }
            if (frame < kTitleFrames) {
                // The wait is the player's, not the frame's.
                PaceTitleFrame(titleStart, frame);
                now = Reading::Now();
            }
            last = now;
            if (frame == kTitleFrames) {
                app.nStartCode = start.nCode;
                app.bInvincible = true;
                app.sceneManager.RequestChange(SCENE_LOGO);
            }
            harness::Mouse() = harness::MouseInput{320 + static_cast<int>(150 * std::sin(frame / 40.0)),
                                                   380 - (frame / 7) % 60, 1};
            if (frame == frames) app.bQuit = true;
        };
        const harness::Result r = harness::Run(options);
        std::size_t worst = 0, worstCpu = 0;
        for (std::size_t f = 0; f < times.size(); ++f) {
            if (times[f] > times[worst]) worst = f;
            if (cpu[f] > cpu[worstCpu]) worstCpu = f;
        }
        std::printf("{\"bench\":\"frames\",\"device\":\"%s\",\"start\":%d,\"code\":%d,\"frames\":%d,"
                    "\"median_ms\":%.4f,\"p99_ms\":%.4f,\"max_ms\":%.4f,\"max_frame\":%zu,"
                    "\"cpu_max_ms\":%.4f,\"cpu_max_frame\":%zu,\"cpu_at_max_ms\":%.4f,\"boxes\":%zu,"
                    "\"run_at_max_ms\":%.4f,\"wait_at_max_ms\":%.4f,"
                    "\"build_frame\":%d,\"build_ms\":%.4f,\"build_cpu_ms\":%.4f}\n",
                    device, i, start.nCode, r.nFrames, bench::Median(times), bench::Quantile(times, 0.99),
                    times.empty() ? 0.0 : times[worst], worst + 2, cpu.empty() ? 0.0 : cpu[worstCpu],
                    worstCpu + 2, cpu.empty() ? 0.0 : cpu[worst], r.boxes.size(),
                    measured.empty() ? 0.0 : measured[worst].run,
                    measured.empty() ? 0.0 : measured[worst].wait, kBuildFrame, At(times, kBuildFrame),
                    At(cpu, kBuildFrame));
        std::fflush(stdout);
        if (frameLog)
            for (std::size_t f = 0; f < measured.size(); ++f) {
                const Reading& m = measured[f];
                std::fprintf(frameLog, "%d %zu %.4f %.4f %.4f %.3f %ld %ld %.4f %.4f\n", i, f + 2, m.wall,
                             m.cpu, m.processCpu, ends[f], m.waits, m.preemptions, m.run, m.wait);
            }
    }
    if (frameLog) std::fclose(frameLog);
    return 0;
}
