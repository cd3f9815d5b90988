// Frames per second the AVI sink writes at 640×480 with MJPEG and MPEG-4, beside FFmpeg's own
// encoding of the same frames (libswscale → libavcodec → AVI muxer called directly, same encoder
// settings). The ratio of the two items_per_second figures is the sink's overhead. Wall-clock time:
// the sink encodes on its own writer thread, which the benchmark thread's CPU time would miss.
#include "videotoolkit/avisink.h"
#include "videotoolkit/blockpool.h"
#include "videotoolkit/image.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

using CVI = CVideoToolkitInterface;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFps = 25;
// Sixteen distinct pictures are cycled in both benchmarks. Frame n is picture n % 16, so the
// square moves for 16 frames and then jumps back.
constexpr int kDistinctFrames = 16;

// A picture with structure and motion, so the encoders do real work: a moving gradient with a
// bright square and some pseudo-random texture. Rows bottom-up, B, G, R.
std::vector<std::vector<uint8_t>> MakeFrames()
{
    std::vector<std::vector<uint8_t>> frames(kDistinctFrames);
    // The fixed seed makes every run build the same pictures. The linear congruential step below
    // wraps modulo 2^32 through uint32_t arithmetic and advances once per pixel.
    uint32_t seed = 12345;
    for (int n = 0; n < kDistinctFrames; ++n) {
        std::vector<uint8_t>& f = frames[n];
        f.resize(size_t(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The square is centred at x = 200 + 4n, y = 240, and spans 79 pixels each way
                // (|d| < 40). At n = 0 it covers columns 161–239 and rows 201–279. At n = 15 its
                // centre has moved to x = 260.
                const bool square = std::abs(x - 200 - 4 * n) < 40 && std::abs(y - 240) < 40;
                // Row y starts at byte y * 640 * 3, with no padding. Because rows are bottom-up, y
                // = 0 is the bottom row of the picture.
                uint8_t* p = &f[(size_t(y) * kWidth + x) * 3];
                // Blue is a horizontal ramp that shifts 4 levels per frame, plus 0–7 of noise from
                // the seed's top three bits. The uint8_t cast wraps it: at x = 639, n = 15, noise
                // 7, the value is 213 + 60 + 7 = 280, which becomes 24.
                p[0] = square ? 250 : uint8_t(x / 3 + n * 4 + (seed >> 29));
                p[1] = square ? 250 : uint8_t(y / 2 + (seed >> 30));
                // Red has no noise and never wraps: its largest value is (639 + 479) / 5 = 223.
                p[2] = square ? 250 : uint8_t((x + y) / 5);
            }
    }
    return frames;
}

const std::vector<std::vector<uint8_t>>& Frames()
{
    // The function-local static is built on the first call and then shared by every benchmark in
    // the process.
    static const std::vector<std::vector<uint8_t>> frames = MakeFrames();
    return frames;
}

std::string OutputPath(const char* name)
{
    // The process id keeps concurrent runs from writing the same file. The direct benchmark
    // appends "-direct" after ".avi", so the two paths never meet.
    return "/tmp/kelvora_avisink_bench_" + std::to_string(getpid()) + "_" + name + ".avi";
}

void BM_AviSink(benchmark::State& state, const char* compressor)
{
    CBlockPool pool;
    std::vector<CVI::CImage*> images;
    for (const std::vector<uint8_t>& frame : Frames()) {
        CVI::CImage* image = CVideoToolkit::CImageImplementation::Create(CVI::pfRGB, CVI::ppUInt8,
                                                                         kWidth, kHeight, &pool);
        // The benchmark's own reference keeps each image alive across repeated deliveries, until
        // the Release calls after the sink is gone.
        image->AddRef();
        // Copies exactly 640 × 480 × 3 bytes of bottom-up B, G, R into the pooled image.
        std::copy(frame.begin(), frame.end(), image->GetDataUInt8());
        images.push_back(image);
    }
    const std::string file = OutputPath(compressor);
    CAviSink* sink = CAviSink::Create(CString(file.c_str()), CString(compressor));
    sink->AddRef();
    sink->SetFrameRate(kFps);
    // On failure the run is marked skipped, but the sink is still released and the file removed
    // below.
    if (!sink->Open(CVI::pfRGB, CVI::ppUInt8, kWidth, kHeight)) {
        state.SkipWithError("the sink did not open");
    } else {
        uint32_t n = 0;
        for (auto _ : state) {
            // The delivered frame number grows without bound while the image cycles through the 16
            // pictures.
            sink->Deliver(images[n % images.size()], n);
            ++n;
        }
        // Close runs after the timed loop, so its cost is outside the measured time.
        sink->Close();
    }
    sink->Release();
    for (CVI::CImage* image : images)
        image->Release();
    std::remove(file.c_str());
    // Items equal iterations, so items_per_second is frames delivered per second of wall time.
    state.SetItemsProcessed(state.iterations());
}

// The peer: what a program using FFmpeg directly does with the same frames and settings.
void BM_FFmpegDirect(benchmark::State& state, const char* encoderName)
{
    const std::string file = OutputPath(encoderName) + "-direct";
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    AVFormatContext* format = nullptr;
    avformat_alloc_output_context2(&format, nullptr, "avi", file.c_str());
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->width = kWidth;
    codec->height = kHeight;
    // The format FFmpeg's own tools pick for an RGB source.
    codec->pix_fmt =
        avcodec_find_best_pix_fmt_of_list(encoder->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr);
    AVPixelFormat scalerTarget = codec->pix_fmt;
    const bool jpeg = codec->pix_fmt == AV_PIX_FMT_YUVJ420P ||
                      codec->pix_fmt == AV_PIX_FMT_YUVJ422P ||
                      codec->pix_fmt == AV_PIX_FMT_YUVJ444P;
    // libswscale is given the limited-range twin of a YUVJ format. Full range is then requested
    // separately through sws_setColorspaceDetails, guarded by the jpeg flag.
    if (codec->pix_fmt == AV_PIX_FMT_YUVJ420P)
        scalerTarget = AV_PIX_FMT_YUV420P;
    else if (codec->pix_fmt == AV_PIX_FMT_YUVJ422P)
        scalerTarget = AV_PIX_FMT_YUV422P;
    else if (codec->pix_fmt == AV_PIX_FMT_YUVJ444P)
        scalerTarget = AV_PIX_FMT_YUV444P;
    codec->time_base = AVRational{1, kFps};
    codec->framerate = AVRational{kFps, 1};
    // With AV_CODEC_FLAG_QSCALE the encoder uses a fixed quantizer: FF_QP2LAMBDA * 3 is qscale 3.
    // Each frame carries the same value in frame->quality as well.
    codec->flags |= AV_CODEC_FLAG_QSCALE;
    codec->global_quality = FF_QP2LAMBDA * 3;
    if (jpeg)
        codec->color_range = AVCOL_RANGE_JPEG;
    if (avcodec_open2(codec, encoder, nullptr) < 0) {
        state.SkipWithError("the encoder did not open");
        return;
    }
    avcodec_parameters_from_context(stream->codecpar, codec);
    stream->time_base = codec->time_base;
    avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE);
    if (avformat_write_header(format, nullptr) < 0) {
        state.SkipWithError("the header was not written");
        return;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = codec->pix_fmt;
    frame->width = kWidth;
    frame->height = kHeight;
    av_frame_get_buffer(frame, 0);
    SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGR24, kWidth, kHeight,
                                        scalerTarget, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (jpeg) {
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        // Range flags of 1 mark both the RGB source and the YUV target as full range. Brightness
        // is 0, and contrast and saturation are 1 << 16, which is 1.0 in 16.16 fixed point, so no
        // adjustment is made.
        sws_setColorspaceDetails(scaler, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    state.SetLabel(av_get_pix_fmt_name(codec->pix_fmt));
    AVPacket* packet = av_packet_alloc();
    // Pulls every packet the encoder has ready and rescales its timestamps from the codec time
    // base to the stream's. Packets go to stream 0, the only stream.
    auto drain = [&] {
        while (avcodec_receive_packet(codec, packet) == 0) {
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = 0;
            av_interleaved_write_frame(format, packet);
        }
    };

    int64_t n = 0;
    const int stride = kWidth * 3;
    for (auto _ : state) {
        const std::vector<uint8_t>& pixels = Frames()[n % kDistinctFrames];
        // The encoder may still hold the previous frame's buffer. av_frame_make_writable gives the
        // frame its own buffer before sws_scale overwrites it.
        av_frame_make_writable(frame);
        // Starts at the last stored row (byte 479 × 1920 = 919680) and steps back one row at a
        // time. This turns the bottom-up picture into the top-down order the encoder expects.
        const uint8_t* source[1] = {pixels.data() + size_t(kHeight - 1) * stride};
        const int sourceStride[1] = {-stride};
        sws_scale(scaler, source, sourceStride, 0, kHeight, frame->data, frame->linesize);
        frame->pts = n++;
        frame->quality = codec->global_quality;
        avcodec_send_frame(codec, frame);
        drain();
    }
    // A null frame puts the encoder into drain mode. The final drain then writes any delayed
    // packets before the trailer.
    avcodec_send_frame(codec, nullptr);
    drain();
    av_write_trailer(format);
    avio_closep(&format->pb);
    av_packet_free(&packet);
    sws_freeContext(scaler);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_free_context(format);
    std::remove(file.c_str());
    state.SetItemsProcessed(state.iterations());
}

// Wall-clock time, as in the sink's case, because the sink encodes on its own thread.
BENCHMARK_CAPTURE(BM_AviSink, mjpeg, "mjpeg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FFmpegDirect, mjpeg, "mjpeg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AviSink, mpeg4, "mpeg4")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FFmpegDirect, mpeg4, "mpeg4")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
