// Time per frame of the AVI export's conversion of bottom-up 24-bit B, G, R pictures into
// full-range 4:4:4 planes, beside libswscale's sws_scale from BGR24 to YUVJ444P (what the export
// used before) and the one-pixel-at-a-time reference. "warm": one picture, converted again and
// again, stays in cache. "cold": the frames rotate over enough distinct pictures and planes to
// exceed the L2 cache, as in the export, where the picture was just written by another thread.
#include "videotoolkit/bgrtoyuv.h"
#include "videotoolkit/ffmpegtools.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace {

// Well beyond the L2 of one core (a few MB), so every cold frame comes from L3 or memory.
constexpr size_t kColdBytes = size_t(64) << 20;

struct CFrame
{
    FFmpeg::BufferPtr bgr;
    FFmpeg::BufferPtr planes[3];
};

// The export's layout: tight B, G, R rows read from the last one backwards, planes with aligned
// strides as av_frame_get_buffer makes them.
struct CFrames
{
    CFrames(int width, int height, bool cold) : width(width), height(height)
    {
        const int alignedWidth = (width + 63) & ~63;
        for (int p = 0; p < 3; ++p)
            strides[p] = alignedWidth;
        const size_t bgrBytes = size_t(width) * 3 * size_t(height);
        const size_t planeBytes = size_t(alignedWidth) * size_t(height);
        const size_t count = cold ? kColdBytes / (bgrBytes + 3 * planeBytes) + 1 : 1;
        uint32_t seed = 7;
        for (size_t n = 0; n < count; ++n) {
            CFrame frame;
            frame.bgr.reset(static_cast<uint8_t*>(av_malloc(bgrBytes)));
            for (size_t i = 0; i < bgrBytes; ++i) {
                seed = seed * 1664525u + 1013904223u;
                frame.bgr.get()[i] = uint8_t(seed >> 24);
            }
            for (FFmpeg::BufferPtr& plane : frame.planes) {
                plane.reset(static_cast<uint8_t*>(av_malloc(planeBytes)));
                std::fill_n(plane.get(), planeBytes, uint8_t(0));
            }
            frames.push_back(std::move(frame));
        }
    }

    const uint8_t* LastRow(const CFrame& frame) const
    {
        return frame.bgr.get() + ptrdiff_t(height - 1) * width * 3;
    }

    int width, height;
    int strides[3] = {};
    std::vector<CFrame> frames;
};

template <typename Convert> void Run(benchmark::State& state, Convert convert)
{
    const CFrames frames(int(state.range(0)), int(state.range(1)), state.range(2) != 0);
    size_t next = 0;
    for (auto _ : state) {
        const CFrame& frame = frames.frames[next];
        next = next + 1 == frames.frames.size() ? 0 : next + 1;
        uint8_t* const planes[3] = {frame.planes[0].get(), frame.planes[1].get(),
                                    frame.planes[2].get()};
        convert(frames.LastRow(frame), -ptrdiff_t(frames.width) * 3, frames, planes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames"] = double(frames.frames.size());
}

void BM_Ours(benchmark::State& state)
{
    Run(state, [](const uint8_t* bgr, ptrdiff_t stride, const CFrames& f, uint8_t* const* planes) {
        BgrToYuv::ConvertToFullRange444(bgr, stride, f.width, f.height, planes, f.strides);
    });
}

void BM_Plain(benchmark::State& state)
{
    Run(state, [](const uint8_t* bgr, ptrdiff_t stride, const CFrames& f, uint8_t* const* planes) {
        BgrToYuv::ConvertToFullRange444Plain(bgr, stride, f.width, f.height, planes, f.strides);
    });
}

void BM_Libswscale(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    // YUVJ444P is deprecated in favour of a range setting; the warning saying so is noise here.
    av_log_set_level(AV_LOG_ERROR);
    FFmpeg::SwsContextPtr sws(sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height,
                                             AV_PIX_FMT_YUVJ444P, SWS_BILINEAR, nullptr, nullptr,
                                             nullptr));
    if (!sws) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    SwsContext* context = sws.get();
    Run(state,
        [context](const uint8_t* bgr, ptrdiff_t stride, const CFrames& f, uint8_t* const* planes) {
            const uint8_t* source[4] = {bgr, nullptr, nullptr, nullptr};
            const int sourceStrides[4] = {int(stride), 0, 0, 0};
            const int targetStrides[4] = {f.strides[0], f.strides[1], f.strides[2], 0};
            sws_scale(context, source, sourceStrides, 0, f.height, planes, targetStrides);
        });
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"width", "height", "cold"});
    for (int cold = 0; cold <= 1; ++cold) {
        b->Args({640, 480, cold});
        b->Args({1280, 720, cold});
    }
    b->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_Ours)->Apply(Sizes);
BENCHMARK(BM_Libswscale)->Apply(Sizes);
BENCHMARK(BM_Plain)->Apply(Sizes);

BENCHMARK_MAIN();
