// Frames per second that the video source delivers into a sample queue (drained by a consumer that
// only pops), beside FFmpeg's own decode-and-convert and FFmpeg's decode-only of the same clip with
// the same decoder thread setting. Arguments: the clip (0: 640x480 MPEG-4, 1: 1280x720 MPEG-4,
// 2: 640x480 H.264, 3: 1280x720 H.264, all 4:2:0) and, for the source, the queue capacity (1 is the
// toolkit's default). SourceIntoQueue against FFmpegDecodeAndConvert is the cost of the source's
// thread, pooled images and queue hand-over; against FFmpegDecodeOnly it is the whole price of
// getting bitmap rows out of a video. frames/cpu-s (every thread of the process) stays comparable
// when other programs share the machine.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "support/childprocess.h"
#include "testvideo.h"
#include "videotoolkit/blockpool.h"
#include "videotoolkit/samplequeue.h"
#include "videotoolkit/videosource.h"

namespace {

// Every clip holds 90 frames, and each iteration decodes a whole clip.
constexpr int kFrames = 90;
constexpr int kDecoderThreads = 0; // FFmpeg's choice, for both sides

struct CClip
{
    int width;
    int height;
    const char* encoder;
    std::string path;
};

// g_clips is indexed by the benchmark's first argument. Each path stays empty until the clip is
// first written.
CClip g_clips[] = {{640, 480, "mpeg4", {}},
                   {1280, 720, "mpeg4", {}},
                   {640, 480, "libx264", {}},
                   {1280, 720, "libx264", {}}};

using BenchSupport::ProcessCpuSeconds;

void ReportRates(benchmark::State& state, int64_t frames, double cpuSeconds)
{
    state.SetItemsProcessed(frames);
    // If no CPU time was measured, the counter reports 0 rather than dividing by zero.
    state.counters["frames/cpu-s"] = cpuSeconds > 0.0 ? double(frames) / cpuSeconds : 0.0;
}

const std::string& ClipPath(int index)
{
    CClip& clip = g_clips[index];
    // The clip is written only on first use. A failure stores "(failed)", so it is not retried,
    // and opening that path later makes the benchmark skip.
    if (clip.path.empty()) {
        clip.path = TestVideo::TempPath(".avi");
        TestVideo::CVideoParams params;
        params.width = clip.width;
        params.height = clip.height;
        params.frames = kFrames;
        params.encoder = clip.encoder;
        if (!TestVideo::HasEncoder(clip.encoder) || !TestVideo::Write(clip.path, params))
            clip.path = "(failed)";
    }
    return clip.path;
}

void SourceIntoQueue(benchmark::State& state)
{
    const std::string& path = ClipPath(int(state.range(0)));
    CBlockPool pool;
    int64_t frames = 0;
    // The CPU time snapshot covers every iteration, including opening and closing each source, for
    // every thread of the process.
    const double cpu = ProcessCpuSeconds();
    for (auto _ : state) {
        // A fresh queue and source per iteration make each iteration a full open, decode and close
        // of the clip. The queue capacity is the second argument.
        CVideoToolkit::CSampleQueue queue(CVideoToolkit::CSampleQueue::Mode::KeepAllFrames,
                                          int(state.range(1)));
        CFFmpegSource source(path.c_str(), nullptr, &pool);
        source.SetDecoderThreadCount(kDecoderThreads);
        uint32_t width = 0, height = 0;
        if (!source.Open(&queue, CVideoToolkitInterface::pfRGB, CVideoToolkitInterface::ppUInt8,
                         width, height)) {
            state.SkipWithError("the clip does not open");
            return;
        }
        std::thread consumer([&] {
            CVideoToolkitInterface::CImage* image = nullptr;
            uint32_t number = 0;
            // Pops at most 90 samples and releases each one, so the pooled image blocks return to
            // the pool for reuse.
            for (int i = 0; i < kFrames && queue.Pop(image, number); ++i)
                image->Release();
        });
        source.Run();
        // The consumer is joined after Run returns on this thread. The queue is stopped before the
        // source is closed.
        consumer.join();
        queue.Stop();
        source.Close();
        // Counts the fixed 90 frames, whereas the FFmpeg side counts frames it actually decoded.
        frames += kFrames;
    }
    ReportRates(state, frames, ProcessCpuSeconds() - cpu);
}

struct CFormatCloser
{
    // FFmpeg's free functions take a pointer to a pointer. The deleter passes the address of its
    // own copy.
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CCodecCloser
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

// FFmpeg's decoding of the clip, converting every frame to 24-bit rows or not at all.
void FFmpegDecode(benchmark::State& state, bool convert)
{
    const std::string& path = ClipPath(int(state.range(0)));
    int64_t frames = 0;
    const double cpu = ProcessCpuSeconds();
    for (auto _ : state) {
        AVFormatContext* rawFormat = nullptr;
        if (avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr) < 0) {
            state.SkipWithError("the clip does not open");
            return;
        }
        std::unique_ptr<AVFormatContext, CFormatCloser> format(rawFormat);
        avformat_find_stream_info(format.get(), nullptr);
        const AVCodec* decoder = nullptr;
        const int streamIndex =
            av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        std::unique_ptr<AVCodecContext, CCodecCloser> codec(avcodec_alloc_context3(decoder));
        avcodec_parameters_to_context(codec.get(), format->streams[streamIndex]->codecpar);
        codec->thread_count = kDecoderThreads;
        // Frame and slice threading with thread_count 0 leave the thread count to FFmpeg, the same
        // setting the source gets.
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        avcodec_open2(codec.get(), decoder, nullptr);
        SwsContext* sws = nullptr;
        // Sized from the stream's dimensions before any frame is decoded, as tight 24-bit rows.
        std::vector<uint8_t> picture(size_t(codec->width) * codec->height * 3);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int decoded = 0;
        auto receive = [&] {
            while (avcodec_receive_frame(codec.get(), frame) == 0) {
                ++decoded;
                if (!convert)
                    continue;
                // Returns the same context while size and format stay unchanged, and rebuilds it
                // if a frame differs.
                sws = sws_getCachedContext(
                    sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                    frame->height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
                uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
                const int strides[4] = {frame->width * 3, 0, 0, 0};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
                benchmark::DoNotOptimize(picture.data());
            }
        };
        // Packets from other streams are dropped. After every packet, the frames the decoder has
        // ready are received.
        while (av_read_frame(format.get(), packet) >= 0) {
            if (packet->stream_index == streamIndex)
                avcodec_send_packet(codec.get(), packet);
            av_packet_unref(packet);
            receive();
        }
        // A null packet flushes the decoder, so frames held back by frame threading are still
        // counted.
        avcodec_send_packet(codec.get(), nullptr);
        receive();
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(sws);
        frames += decoded;
    }
    ReportRates(state, frames, ProcessCpuSeconds() - cpu);
}

void FFmpegDecodeAndConvert(benchmark::State& state)
{
    FFmpegDecode(state, true);
}

void FFmpegDecodeOnly(benchmark::State& state)
{
    FFmpegDecode(state, false);
}

BENCHMARK(SourceIntoQueue)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// DenseRange(0, 3) runs each of the four clips once.
BENCHMARK(FFmpegDecodeAndConvert)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FFmpegDecodeOnly)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Clips never requested still have empty paths and are skipped.
    for (const CClip& clip : g_clips)
        if (!clip.path.empty())
            remove(clip.path.c_str());
    return 0;
}
