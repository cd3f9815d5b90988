/*
 * Writes the numbered test videos with libavformat and libavcodec, draws and reads back the
 * frame-number pattern, writes an audio-only file and names temporary files. Write draws each
 * frame in RGB24 with DrawPattern, converts it with libswscale into the encoder's format, encodes
 * and muxes it, then flushes the encoder. ReadNumber and HasBitmapOrientation read the bottom-up
 * images a pipeline delivers, and share LayoutOf with the drawing so both agree on where bands and
 * cells lie. CRecordingQueue records what a pipeline pushes, under one mutex and one condition
 * variable that every change notifies.
 */
#include "testvideo.h"

#include "shared/trace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace TestVideo {
namespace {

struct CLayout
{
    int bandHeight;
    int cellWidth;
    int cellTop;
    int cellBottom;
};

CLayout LayoutOf(int width, int height)
{
    // Example at 160 x 120: bands of 15 rows, cells 16 pixels wide so that 10 of them fill the
    // width, and cells from row 45 up to but not including row 75.
    return {height / 8, width / kNumberBits, height * 3 / 8, height * 5 / 8};
}

// Deleters for unique_ptr, so that each early return in Write frees what was made before it.
struct CEncoderDeleter
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct COutputDeleter
{
    void operator()(AVFormatContext* f) const
    {
        // pb stays null until avio_open succeeds, so it is closed only when it was opened.
        if (f->pb)
            avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct CFrameDeleter
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CPacketDeleter
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CSwsDeleter
{
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

bool Fail(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    fprintf(stderr, "test video: %s failed: %s\n", what, text);
    return false;
}

bool Drain(AVCodecContext* encoder, AVFormatContext* output, AVStream* stream, AVPacket* packet)
{
    // Takes every packet the encoder has ready; EAGAIN means it wants more input and EOF that a
    // flush has finished, and both count as success.
    for (;;) {
        const int result = avcodec_receive_packet(encoder, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return Fail("avcodec_receive_packet", result);
        // Packets carry encoder time-base stamps, and the muxer may have changed the stream's time
        // base in avformat_write_header, so they are rescaled.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int written = av_interleaved_write_frame(output, packet);
        if (written < 0)
            return Fail("av_interleaved_write_frame", written);
    }
}

// 0 = dark, 1 = bright, -1 = neither.
int Brightness(const uint8_t* pixel, int channels)
{
    // Colour pixels are judged by the mean of their first three bytes, so channel order and any
    // fourth byte do not matter; a value from 70 to 185 is neither dark nor bright.
    const int value = channels == 1 ? pixel[0] : (pixel[0] + pixel[1] + pixel[2]) / 3;
    return value < 70 ? 0 : value > 185 ? 1 : -1;
}

const uint8_t* PixelAt(const uint8_t* data, int width, int height, int channels, int x, int y)
{
    // Bottom-up rows: picture row y is buffer row height - 1 - y.
    return data + (size_t(height - 1 - y) * width + x) * channels;
}

} // namespace

bool HasEncoder(const char* name)
{
    return avcodec_find_encoder_by_name(name) != nullptr;
}

void DrawPattern(uint8_t* rgb, int width, int height, int stride, int number)
{
    const CLayout layout = LayoutOf(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rgb + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            uint8_t r = 128, g = 128, b = 128;
            // Rows 0 to bandHeight - 1 are red and the last bandHeight rows blue; in the cell
            // rows, columns past cellWidth * kNumberBits stay gray.
            if (y < layout.bandHeight) {
                r = 255, g = 0, b = 0;
            } else if (y >= height - layout.bandHeight) {
                r = 0, g = 0, b = 255;
            } else if (y >= layout.cellTop && y < layout.cellBottom &&
                       x < layout.cellWidth * kNumberBits) {
                // Cell 0 on the left carries bit 9: for number 5 (binary 0000000101) cells 7 and 9
                // are white and the rest black.
                const int bit = kNumberBits - 1 - x / layout.cellWidth;
                r = g = b = (number >> bit) & 1 ? 255 : 0;
            }
            row[3 * x] = r;
            row[3 * x + 1] = g;
            row[3 * x + 2] = b;
        }
    }
}

int ReadNumber(const uint8_t* data, int width, int height, int channels)
{
    const CLayout layout = LayoutOf(width, height);
    // Samples the middle row of the cells and the middle column of each cell, away from edges that
    // compression blurs: at 160 x 120, row 60 and columns 8, 24, up to 152.
    const int y = (layout.cellTop + layout.cellBottom) / 2;
    int number = 0;
    for (int i = 0; i < kNumberBits; ++i) {
        const int x = i * layout.cellWidth + layout.cellWidth / 2;
        const int bit = Brightness(PixelAt(data, width, height, channels, x, y), channels);
        // One ambiguous cell makes the whole number unreadable instead of a wrong value.
        if (bit < 0)
            return -1;
        number = number << 1 | bit;
    }
    return number;
}

bool HasBitmapOrientation(const uint8_t* data, int width, int height, int channels)
{
    const CLayout layout = LayoutOf(width, height);
    // Samples the middle of each band in picture coordinates; PixelAt turns them into bottom-up
    // buffer rows.
    const uint8_t* top = PixelAt(data, width, height, channels, width / 2, layout.bandHeight / 2);
    const uint8_t* bottom =
        PixelAt(data, width, height, channels, width / 2, height - 1 - layout.bandHeight / 2);
    if (channels == 1) // red is brighter than blue in gray
        return top[0] > bottom[0] + 20;
    // B, G, R order: red has its value in the third byte, blue in the first.
    return top[2] > 180 && top[0] < 80 && bottom[0] > 180 && bottom[2] < 80;
}

bool Write(const std::string& path, const CVideoParams& params)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(params.encoder.c_str());
    if (!codec)
        return Fail(params.encoder.c_str(), AVERROR_ENCODER_NOT_FOUND);
    AVFormatContext* rawOutput = nullptr;
    int result =
        avformat_alloc_output_context2(&rawOutput, nullptr, params.container.c_str(), path.c_str());
    if (result < 0)
        return Fail("avformat_alloc_output_context2", result);
    std::unique_ptr<AVFormatContext, COutputDeleter> output(rawOutput);

    std::unique_ptr<AVCodecContext, CEncoderDeleter> encoder(avcodec_alloc_context3(codec));
    // Listed timestamps switch to a millisecond time base with pts in milliseconds; otherwise the
    // time base is one frame (1/25 at 25 fps), so frame i gets pts i.
    const bool variable = !params.timestampsMs.empty();
    encoder->width = params.width;
    encoder->height = params.height;
    encoder->time_base = variable ? AVRational{1, 1000} : av_inv_q(params.frameRate);
    encoder->framerate = params.frameRate;
    // Unless params name a format, mjpeg gets full-range 4:2:0 and every other encoder
    // limited-range 4:2:0.
    encoder->pix_fmt = params.pixelFormat != AV_PIX_FMT_NONE ? params.pixelFormat
                       : params.encoder == "mjpeg"           ? AV_PIX_FMT_YUVJ420P
                                                             : AV_PIX_FMT_YUV420P;
    encoder->gop_size = params.keyframeInterval;
    encoder->max_b_frames = params.maxBFrames;
    encoder->thread_count = 1;
    // A fixed, fine quantiser keeps the pattern cells clean.
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    // FF_QP2LAMBDA * 3 is quantiser 3 in lambda units.
    encoder->global_quality = FF_QP2LAMBDA * 3;
    // libx264 also gets its own private options; crf 18 keeps the picture close to the source.
    if (params.encoder == "libx264") {
        av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
        av_opt_set(encoder->priv_data, "crf", "18", 0);
    }
    // Containers that want codec headers in their own header need this flag set before
    // avcodec_open2 builds the extradata.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = avcodec_open2(encoder.get(), codec, nullptr);
    if (result < 0)
        return Fail("avcodec_open2", result);

    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    if (!stream)
        return Fail("avformat_new_stream", AVERROR(ENOMEM));
    // The stream starts with the encoder's time base; the muxer may replace it when the header is
    // written, which Drain allows for.
    stream->time_base = encoder->time_base;
    if (!variable)
        stream->avg_frame_rate = params.frameRate;
    // Copies the opened encoder's settings, extradata included, to the stream before the header is
    // written.
    avcodec_parameters_from_context(stream->codecpar, encoder.get());
    result = avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (result < 0)
        return Fail("avio_open", result);
    result = avformat_write_header(output.get(), nullptr);
    if (result < 0)
        return Fail("avformat_write_header", result);

    std::unique_ptr<AVFrame, CFrameDeleter> frame(av_frame_alloc());
    frame->format = encoder->pix_fmt;
    frame->width = params.width;
    frame->height = params.height;
    result = av_frame_get_buffer(frame.get(), 0);
    if (result < 0)
        return Fail("av_frame_get_buffer", result);
    std::unique_ptr<SwsContext, CSwsDeleter> sws(
        sws_getContext(params.width, params.height, AV_PIX_FMT_RGB24, params.width, params.height,
                       encoder->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr));
    std::unique_ptr<AVPacket, CPacketDeleter> packet(av_packet_alloc());
    // libswscale's vector code reads whole groups of pixels: rows padded to 64 bytes and a spare
    // row keep its reads inside the buffer for any width.
    const int rgbStride = (params.width * 3 + 63) / 64 * 64;
    std::vector<uint8_t> rgb(size_t(rgbStride) * (params.height + 1));

    for (int i = 0; i < params.frames; ++i) {
        DrawPattern(rgb.data(), params.width, params.height, rgbStride, i);
        // The encoder may still reference the frame's buffers from the last send; this gives the
        // frame buffers of its own before sws_scale writes into them.
        av_frame_make_writable(frame.get());
        const uint8_t* planes[1] = {rgb.data()};
        const int strides[1] = {rgbStride};
        sws_scale(sws.get(), planes, strides, 0, params.height, frame->data, frame->linesize);
        frame->pts = variable ? params.timestampsMs[size_t(i)] : i;
        result = avcodec_send_frame(encoder.get(), frame.get());
        if (result < 0)
            return Fail("avcodec_send_frame", result);
        if (!Drain(encoder.get(), output.get(), stream, packet.get()))
            return false;
    }
    // A null frame starts the flush; the last Drain then collects the delayed packets, those held
    // back for B-frames included, until EOF.
    avcodec_send_frame(encoder.get(), nullptr);
    if (!Drain(encoder.get(), output.get(), stream, packet.get()))
        return false;
    result = av_write_trailer(output.get());
    if (result < 0)
        return Fail("av_write_trailer", result);
    return true;
}

bool WriteAudioOnly(const std::string& path)
{
    // One second of 16-bit mono PCM at 8000 Hz: 16000 data bytes, so the RIFF size field is 36 +
    // 16000 = 16036, the rest of the header plus the data.
    const uint32_t rate = 8000, samples = 8000;
    const uint32_t dataSize = samples * 2;
    std::ofstream file(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    file.write("RIFF", 4);
    u32(36 + dataSize);
    file.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    // Byte rate 16000 and block align 2 follow from one channel of 2-byte samples at 8000 Hz.
    u32(rate * 2);
    u16(2);
    u16(16);
    file.write("data", 4);
    u32(dataSize);
    for (uint32_t i = 0; i < samples; ++i)
        u16(uint16_t((i * 37) & 0x3FFF));
    // False when any write failed, since the stream keeps its failure state.
    return bool(file);
}

std::string TempPath(const std::string& suffix)
{
    static std::atomic<int> counter{0};
    const char* folder = getenv("TMPDIR");
    // The process id keeps parallel test programs apart and the counter keeps calls within one
    // program apart; an empty TMPDIR counts as unset.
    return std::string(folder && *folder ? folder : "/tmp") + "/kelvora-test-" +
           std::to_string(getpid()) + "-" + std::to_string(counter++) + suffix;
}

bool CRecordingQueue::Push(CVideoToolkitInterface::CImage* image, uint32_t frameNumber)
{
    // The pattern is read at once, before taking the lock, because the queue keeps no reference to
    // the image.
    const int channels = int(CVideoToolkitInterface::GetChannelCount(image->GetFormat()));
    const uint8_t* data = image->GetDataUInt8();
    const int width = int(image->GetWidth()), height = int(image->GetHeight());
    CSample sample{frameNumber,
                   ReadNumber(data, width, height, channels),
                   HasBitmapOrientation(data, width, height, channels),
                   image->GetWidth(),
                   image->GetHeight(),
                   image->GetFormat()};
    std::unique_lock lock(m_lock);
    // Tested before the sample is added: with a limit of 2, the third Push records its sample
    // (size 3) and then waits until the limit reaches 3 or more or Clear empties the list.
    const bool overLimit = m_samples.size() >= m_limit;
    m_samples.push_back(sample);
    if (overLimit) {
        // The flag is set and announced before waiting, so IsPushBlocked and WaitUntilPushBlocked
        // see the held producer.
        m_pushBlocked = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_samples.size() <= m_limit; });
        m_pushBlocked = false;
    }
    // Wakes WaitForCount callers after each recorded sample.
    m_changed.notify_all();
    return true;
}

bool CRecordingQueue::Pop(CVideoToolkitInterface::CImage*&, uint32_t&)
{
    // Nothing is ever handed out; samples are only recorded.
    return false;
}

std::vector<CRecordingQueue::CSample> CRecordingQueue::GetSamples()
{
    std::lock_guard lock(m_lock);
    return m_samples;
}

size_t CRecordingQueue::GetCount()
{
    std::lock_guard lock(m_lock);
    return m_samples.size();
}

void CRecordingQueue::Clear()
{
    std::lock_guard lock(m_lock);
    m_samples.clear();
    // Notifies so that a Push held by the limit sees the empty list and returns.
    m_changed.notify_all();
}

bool CRecordingQueue::WaitForCount(size_t count, int timeoutMs)
{
    std::unique_lock lock(m_lock);
    // wait_for with a predicate returns the predicate's value at the timeout, so false means too
    // few samples arrived.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_samples.size() >= count; });
}

void CRecordingQueue::SetPushLimit(size_t limit)
{
    std::lock_guard lock(m_lock);
    m_limit = limit;
    m_changed.notify_all();
}

void CRecordingQueue::RemovePushLimit()
{
    // SIZE_MAX makes the wait condition in Push true for any size.
    SetPushLimit(SIZE_MAX);
}

bool CRecordingQueue::IsPushBlocked()
{
    std::lock_guard lock(m_lock);
    return m_pushBlocked;
}

bool CRecordingQueue::WaitUntilPushBlocked(int timeoutMs)
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_pushBlocked; });
}

} // namespace TestVideo
