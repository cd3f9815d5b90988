// Playback through the video processing core.
//
// FirstFrame: from starting kelvora (and kelvora-videohost, the core without the analysis) with a
// video, offscreen, to the moment the core has opened the project and asked for the first frame,
// beside FFmpeg's command-line tool starting and decoding the first frame of the same file (ffplay
// needs a display; the bench runs without one). The aim is well within 1 s.
//
// Playback1080p60: a 1920 × 1080, 60 fps H.264 clip played at normal speed with the analyser
// installed, in the core's two queue modes: with "Keep All Frames" off the counter says how many
// frames the queue threw away; with it on, nothing is dropped and "lag" says how much longer than
// the clip's own length playback took. The aim: nothing dropped on 2 cores.
//
// Videos are made once with kelvora-demovideo in the temporary folder.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "analysis/videofilter.h"
#include "platform/paths.h"
#include "videopc/videopc.h"
#include "videotoolkit/samplequeue.h"
#include "videotoolkit/videosource.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string BinFolder()
{
    return Platform::GetProgramFolder();
}

// A demo video, made on first use; empty when it cannot be made.
std::string DemoVideo(const char* name, const std::string& options)
{
    const std::string path = "/tmp/kelvora-playback-bench-" + std::string(name) + ".avi";
    if (access(path.c_str(), R_OK) == 0)
        return path;
    const std::string command =
        BinFolder() + "kelvora-demovideo " + options + " " + path + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return {};
    return path;
}

QApplication* Application()
{
    static int argc = 1;
    static char name[] = "playback_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Seconds from starting the command until a line containing marker arrives on its output.
double SecondsUntilLine(const std::string& command, const char* marker)
{
    const auto start = Clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1.0;
    char line[4096];
    double seconds = -1.0;
    while (std::fgets(line, sizeof line, pipe)) {
        if (std::strstr(line, marker)) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
    }
    pclose(pipe);
    return seconds;
}

void BM_FirstFrame_VideoHost(benchmark::State& state)
{
    const std::string video = DemoVideo("720p", "--width 1280 --height 720 --seconds 4");
    if (video.empty()) {
        state.SkipWithError("cannot make the demo video");
        return;
    }
    for (auto _ : state) {
        // The host opens the video right after its window is up; the trace line says so. The host
        // is ended at once (timeout) so that the next round starts afresh.
        const std::string command = "QT_QPA_PLATFORM=offscreen KELVORA_TRACE_SERVER= "
                                    "KELVORA_TRACE_STDERR=1 XDG_CONFIG_HOME=/tmp/kelvora-bench-cfg "
                                    "timeout 10 " +
                                    BinFolder() + "kelvora-videohost " + video + " 2>&1";
        const double seconds = SecondsUntilLine(command, "videohost: project opened");
        if (seconds < 0) {
            state.SkipWithError("the host did not open the video");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_FirstFrame_VideoHost)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The desktop program itself, analyser and all: "kelvora VIDEO" until the core reports the project
// open with its first frame asked for.
void BM_FirstFrame_Kelvora(benchmark::State& state)
{
    const std::string video = DemoVideo("720p", "--width 1280 --height 720 --seconds 4");
    if (video.empty() || access((BinFolder() + "kelvora").c_str(), X_OK) != 0) {
        state.SkipWithError("no demo video or no kelvora program");
        return;
    }
    for (auto _ : state) {
        const std::string command = "QT_QPA_PLATFORM=offscreen KELVORA_TRACE_SERVER= "
                                    "KELVORA_TRACE_STDERR=1 XDG_CONFIG_HOME=/tmp/kelvora-bench-cfg "
                                    "timeout 10 " +
                                    BinFolder() + "kelvora " + video + " 2>&1";
        const double seconds = SecondsUntilLine(command, "Project opened: ");
        if (seconds < 0) {
            state.SkipWithError("kelvora did not open the video");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_FirstFrame_Kelvora)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FirstFrame_FFmpegPeer(benchmark::State& state)
{
    const std::string video = DemoVideo("720p", "--width 1280 --height 720 --seconds 4");
    if (video.empty()) {
        state.SkipWithError("cannot make the demo video");
        return;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        const int rc = std::system(
            ("ffmpeg -v quiet -i " + video + " -frames:v 1 -f null - >/dev/null 2>&1").c_str());
        if (rc != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_FirstFrame_FFmpegPeer)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Plays the clip to its end through the core with the analyser installed.
void BM_Playback1080p60(benchmark::State& state)
{
    const bool keepAll = state.range(0) != 0;
    const std::string video =
        DemoVideo("1080p60", "--width 1920 --height 1080 --fps 60 --seconds 4 --codec libx264");
    if (video.empty()) {
        state.SkipWithError("cannot make the H.264 video (no libx264?)");
        return;
    }
    Application();
    auto* analyser =
        new CVideoFilter(nullptr, 10, 10, 0, 0, 30, 28, 1, 30, 28, 4, 30, 28, 7, 7, 60, 14);
    analyser->AddRef();
    double dropped = 0.0, lag = 0.0, frames = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* core = new CVideoPC();
        core->Initialize(nullptr);
        core->Activate();
        core->GetViewWindow()->resize(960, 560);
        core->GetViewWindow()->show();
        core->SetKeepAllFrames(keepAll);
        core->SetTransforms({analyser});
        if (!core->OpenVideo(video.c_str())) {
            core->Deactivate();
            core->Release();
            state.SkipWithError("cannot open the video");
            break;
        }
        const bool* running = nullptr;
        core->GetStateFlags(&running, nullptr, nullptr, nullptr);
        state.ResumeTiming();

        const auto start = Clock::now();
        core->ExecuteCommand(CVideoPC::cmdRun);
        // The application's loop: window input, and the end of the video passed on.
        while (*running) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::vector<Platform::CWaitable*> handles;
            core->GetWaitHandles(handles);
            const int index = handles.empty() ? -1 : Platform::WaitForAny(handles, 5);
            if (index >= 0)
                core->ProcessEvents(handles[size_t(index)]);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

        state.PauseTiming();
        if (auto* source = dynamic_cast<CFFmpegSource*>(core->GetToolkit()->GetSource()))
            dropped += double(source->GetDroppedCount());
        const int32_t count = core->GetFrameCount();
        frames += count;
        lag += seconds - count / 60.0;
        core->Deactivate();
        core->Release();
        state.ResumeTiming();
    }
    analyser->Release();
    const double rounds = std::max<double>(1.0, double(state.iterations()));
    state.counters["frames"] = frames / rounds;
    state.counters["dropped"] = dropped / rounds;
    state.counters["lag_s"] = lag / rounds;
}
BENCHMARK(BM_Playback1080p60)
    ->ArgName("keepAll")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
