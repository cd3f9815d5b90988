// Cost of the tremor analyser per frame, split into the analysis (sampling, 75 windowed FFTs, the
// area spectrum and its peak) and the drawing. Peers in the same run: the bare 75 FFTs, and the
// drawer with nothing drawn (the frame copied across to the output), the floor under any overlay.
//
// Drawing per frame = Process - Analysis of the same size.
#include "analysis/fft.h"
#include "analysis/videofilter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kFrameCount = 1500; // a minute at 25 fps; frames wrap before the summary
constexpr uint32_t kWarmFrames = 200;
constexpr int kDistinctFrames = 10; // two periods of 5 Hz at 25 fps

struct Releaser
{
    void operator()(CVideoFilter* filter) const { filter->Release(); }
};

// An analyser over a width x height video whose area trembles at 5 Hz, played past frame 128.
struct Scene
{
    Scene(int width, int height) : width(width), height(height)
    {
        filter.reset(
            new CVideoFilter(nullptr, 10, 10, 0, 0, 30, 28, 1, 30, 28, 4, 30, 28, 7, 7, 25, 14));
        filter->AddRef();
        filter->SetInputSize(width, height);
        filter->SetFrameCount(kFrameCount);
        filter->SetFrameRate(25);
        filter->SelectArea(0.5f, 0.5f);
        const size_t bytes = size_t(width) * height * 3;
        for (int i = 0; i < kDistinctFrames; ++i) {
            const double phase = 2.0 * M_PI * 5.0 * i / 25.0;
            frames.emplace_back(bytes, uint8_t(128 + 100 * std::sin(phase)));
        }
        output.resize(bytes);
        for (uint32_t f = 0; f < kWarmFrames; ++f)
            Process(f);
    }

    void Process(uint32_t f)
    {
        const std::vector<uint8_t>& input = frames[f % kDistinctFrames];
        filter->Process(input.data(), input.size(), output.data(), output.size(), f);
    }

    int width, height;
    std::unique_ptr<CVideoFilter, Releaser> filter;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> output;
};

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
}

// The whole frame: analysis and overlay.
void BM_Process(benchmark::State& state)
{
    Scene scene(int(state.range(0)), int(state.range(1)));
    uint32_t f = kWarmFrames;
    for (auto _ : state) {
        scene.Process(f);
        benchmark::DoNotOptimize(scene.output.data());
        if (++f >= kFrameCount - 1)
            f = kWarmFrames;
    }
}
BENCHMARK(BM_Process)->Apply(Sizes);

// The analysis alone: the samples of a frame, the area spectrum of its 128-frame block and the
// peak search. Played in order, a frame reuses the segments of the frames 32 and 64 before it and
// computes 25 of its 75 FFTs.
void BM_Analysis(benchmark::State& state)
{
    Scene scene(int(state.range(0)), int(state.range(1)));
    float spectrum[CVideoFilter::kBinCount];
    const std::vector<uint32_t> offsets = scene.filter->GetSampleOffsets();
    uint32_t f = kWarmFrames;
    for (auto _ : state) {
        unsigned sum = 0;
        for (uint32_t offset : offsets)
            sum += scene.frames[f % kDistinctFrames][offset];
        benchmark::DoNotOptimize(sum);
        scene.filter->ComputeAreaSpectrum(f, spectrum);
        benchmark::DoNotOptimize(CVideoFilter::FindMaximum(spectrum, 31, 127));
        if (++f >= kFrameCount - 1)
            f = kWarmFrames;
    }
}
BENCHMARK(BM_Analysis)->Apply(Sizes);

// The worst case: every frame a jump (a seek), so all 75 FFTs are computed.
void BM_Analysis_AfterSeek(benchmark::State& state)
{
    Scene scene(640, 480);
    float spectrum[CVideoFilter::kBinCount];
    uint32_t f = kWarmFrames;
    for (auto _ : state) {
        scene.filter->ComputeAreaSpectrum(f, spectrum);
        benchmark::DoNotOptimize(CVideoFilter::FindMaximum(spectrum, 31, 127));
        f += 197; // more than a block apart: nothing cached is of use
        if (f >= kFrameCount - 1)
            f = kWarmFrames + f % 64;
    }
}
BENCHMARK(BM_Analysis_AfterSeek)->Unit(benchmark::kMicrosecond);

// Peer: the 75 zero-padded 256-point real FFTs by themselves, on prepared segments.
void BM_Peer_75RealFfts(benchmark::State& state)
{
    CFFT fft;
    std::vector<int> ip(CFFT::IpSize(256), 0);
    std::vector<double> w(CFFT::RealWorkSize(256), 0.0);
    std::vector<double> segments(75 * 64);
    for (size_t i = 0; i < segments.size(); ++i)
        segments[i] = 0.5 + 0.4 * std::sin(0.3 * double(i));
    std::vector<double> a(256);
    for (auto _ : state) {
        for (int n = 0; n < 75; ++n) {
            std::copy_n(segments.begin() + 64 * n, 64, a.begin());
            std::fill(a.begin() + 64, a.end(), 0.0);
            fft.RealFFT(256, 1, a.data(), ip.data(), w.data());
            benchmark::DoNotOptimize(a.data());
        }
    }
    state.SetLabel("analysis floor");
}
BENCHMARK(BM_Peer_75RealFfts)->Unit(benchmark::kMicrosecond);

// Peer: the drawer with nothing drawn, which copies the frame across to the output.
void BM_Peer_DrawerCopy(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    CVectorGraphics drawer(dmBuffered24);
    drawer.SetSize(width, height);
    std::vector<uint8_t> input(size_t(width) * height * 3, 90), output(input.size());
    for (auto _ : state) {
        drawer.BeginFrame(input.data());
        drawer.EndFrame(output.data());
        benchmark::DoNotOptimize(output.data());
    }
    state.SetLabel("drawing floor");
}
BENCHMARK(BM_Peer_DrawerCopy)->Apply(Sizes);

} // namespace

BENCHMARK_MAIN();
