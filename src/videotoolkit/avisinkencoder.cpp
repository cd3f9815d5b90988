#include "videotoolkit/avisinkencoder.h"
#include "videotoolkit/bgrtoyuv.h"

#include "shared/trace.h"
#include "videotoolkit/ffmpegtools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

using FFmpeg::CodecContextPtr;
using FFmpeg::FramePtr;
using FFmpeg::PacketPtr;
using FFmpeg::SwsContextPtr;
using FormatContextPtr = FFmpeg::OutputContextPtr;

// The quantiser the mpegvideo-family encoders run with. Their default is a 200 kbit/s rate control,
// which smears the graphs drawn into an exported video; a fixed fine quantiser keeps them legible.
constexpr int kQuantiser = 3;
constexpr size_t kMaxSpareFrames = 16;

AVPixelFormat SourcePixelFormat(EAviInputLayout layout)
{
    switch (layout) {
    case EAviInputLayout::Bgrx:
        return AV_PIX_FMT_BGR0;
    case EAviInputLayout::Bgr:
        return AV_PIX_FMT_BGR24;
    case EAviInputLayout::Gray:
        return AV_PIX_FMT_GRAY8;
    }
    return AV_PIX_FMT_NONE;
}

int Channels(EAviInputLayout layout)
{
    switch (layout) {
    case EAviInputLayout::Bgrx:
        return 4;
    case EAviInputLayout::Bgr:
        return 3;
    case EAviInputLayout::Gray:
        return 1;
    }
    return 1;
}

bool IsConvertibleTarget(AVPixelFormat format)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (!descriptor || (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL))
        return false;
    bool fullRange;
    return sws_isSupportedOutput(FFmpeg::PlainFormat(format, fullRange)) > 0;
}

const AVOutputFormat* AviFormat()
{
    return av_guess_format("avi", nullptr, nullptr);
}

// Wrappers of hardware encoders. Most carry AV_CODEC_CAP_HARDWARE, but not all (OpenMAX), and they
// fail to open on a machine without the device.
bool IsHardwareWrapper(const char* name)
{
    static const std::string_view suffixes[] = {"_omx",   "_v4l2m2m",      "_vaapi",     "_nvenc",
                                                "_qsv",   "_amf",          "_mf",        "_vulkan",
                                                "_cuvid", "_videotoolbox", "_mediacodec"};
    const std::string_view n(name);
    for (std::string_view suffix : suffixes)
        if (n.size() > suffix.size() && n.substr(n.size() - suffix.size()) == suffix)
            return true;
    return false;
}

bool IsUsableInAvi(const AVCodec* codec, const AVOutputFormat* avi)
{
    if (!avi || codec->type != AVMEDIA_TYPE_VIDEO || !av_codec_is_encoder(codec))
        return false;
    if (codec->capabilities &
        (AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID))
        return false;
    if (IsHardwareWrapper(codec->name))
        return false;
    if (avformat_query_codec(avi, codec->id, FF_COMPLIANCE_NORMAL) != 1)
        return false;
    if (!codec->pix_fmts)
        return true;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (IsConvertibleTarget(*f))
            return true;
    return false;
}

bool UsesQuantiser(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MSMPEG4V2:
    case AV_CODEC_ID_MSMPEG4V3:
    case AV_CODEC_ID_WMV1:
    case AV_CODEC_ID_WMV2:
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_H263P:
    case AV_CODEC_ID_FLV1:
        return true;
    default:
        return false;
    }
}

// The encoder's pixel format that loses least of the source; the source format itself for encoders
// that take anything (rawvideo).
AVPixelFormat ChoosePixelFormat(const AVCodec* codec, AVPixelFormat source)
{
    if (!codec->pix_fmts)
        return source;
    std::vector<AVPixelFormat> candidates;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (IsConvertibleTarget(*f))
            candidates.push_back(*f);
    if (candidates.empty())
        return AV_PIX_FMT_NONE;
    if (std::find(candidates.begin(), candidates.end(), source) != candidates.end())
        return source;
    candidates.push_back(AV_PIX_FMT_NONE);
    return avcodec_find_best_pix_fmt_of_list(candidates.data(), source, 0, nullptr);
}

} // namespace

struct CAviSinkEncoder::CState
{
    FormatContextPtr format;
    CodecContextPtr codec;
    FramePtr frame;
    // Pictures handed to the encoder earlier, reused once it has let them go.
    std::vector<FramePtr> spares;
    PacketPtr packet;
    // Converts the incoming pictures; rebuilt when their layout or size changes.
    SwsContextPtr scaler;
    AVPixelFormat scalerSource = AV_PIX_FMT_NONE;
    int scalerWidth = 0;
    int scalerHeight = 0;
    AVStream* stream = nullptr;
    int width = 0;
    int height = 0;
    int64_t nextFrame = 0;
    bool failed = false;
    bool quantiser = false;
    // What went wrong first since Open, for the owner's report; empty while all is well.
    std::string failure;

    // Logs the failed call and keeps the first failure's reason.
    void Fail(const std::string& what, const std::string& call, int code)
    {
        FFmpeg::LogCallFailure(call, code);
        if (failure.empty())
            failure = what + ": " + FFmpeg::ErrorText(code);
    }

    bool IsOpen() const { return format != nullptr; }
    // Sends frame (null drains) and writes every packet the encoder has ready.
    bool Encode(const AVFrame* input);
    // The converter from pictures of this layout and size into the encoder's frame.
    SwsContext* GetScaler(AVPixelFormat source, int sourceWidth, int sourceHeight);
    void Reset()
    {
        scaler.reset();
        scalerSource = AV_PIX_FMT_NONE;
        packet.reset();
        frame.reset();
        spares.clear();
        codec.reset();
        format.reset();
        stream = nullptr;
        nextFrame = 0;
        failed = false;
    }
};

SwsContext* CAviSinkEncoder::CState::GetScaler(AVPixelFormat source, int sourceWidth,
                                               int sourceHeight)
{
    if (scaler && source == scalerSource && sourceWidth == scalerWidth &&
        sourceHeight == scalerHeight)
        return scaler.get();
    scalerSource = AV_PIX_FMT_NONE;
    bool fullRange = false;
    const AVPixelFormat target = FFmpeg::PlainFormat(codec->pix_fmt, fullRange);
    scaler.reset(sws_getContext(sourceWidth, sourceHeight, source, width, height, target,
                                SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) {
        KV_ERROR("Call to sws_getContext(" << sourceWidth << ", " << sourceHeight << ", "
                                           << av_get_pix_fmt_name(source) << ", " << width << ", "
                                           << height << ", " << av_get_pix_fmt_name(target)
                                           << ") has failed with error " << AVERROR(EINVAL));
        return nullptr;
    }
    if (fullRange) {
        // RGB and gray sources are full range; the "J" formats want full range out.
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(scaler.get(), coefficients, 1, coefficients, 1, 0, 1 << 16,
                                 1 << 16);
    }
    scalerSource = source;
    scalerWidth = sourceWidth;
    scalerHeight = sourceHeight;
    return scaler.get();
}

bool CAviSinkEncoder::CState::Encode(const AVFrame* input)
{
    const std::string what = input ? "frame " + std::to_string(nextFrame) + " was not written"
                                   : std::string("the encoder's last frames were not written");
    int rc = avcodec_send_frame(codec.get(), input);
    if (rc < 0) {
        Fail(what, "avcodec_send_frame(codec, frame)", rc);
        return false;
    }
    for (;;) {
        rc = avcodec_receive_packet(codec.get(), packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            Fail(what, "avcodec_receive_packet(codec, packet)", rc);
            return false;
        }
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer reports a failed write of its buffer (a full disk, a size limit) here.
        rc = av_interleaved_write_frame(format.get(), packet.get());
        if (rc < 0) {
            av_packet_unref(packet.get());
            Fail(what, "av_interleaved_write_frame(format, packet)", rc);
            return false;
        }
    }
}

CAviSinkEncoder::CAviSinkEncoder() : m_state(std::make_unique<CState>()) {}

CAviSinkEncoder::~CAviSinkEncoder()
{
    Close();
}

std::vector<CString> CAviSinkEncoder::EnumEncoders()
{
    std::vector<CString> names;
    const AVOutputFormat* avi = AviFormat();
    void* opaque = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&opaque))
        if (IsUsableInAvi(codec, avi))
            names.emplace_back(codec->name);
    std::sort(names.begin(), names.end(),
              [](const CString& a, const CString& b) { return a.Compare(b.c_str()) < 0; });
    return names;
}

bool CAviSinkEncoder::Open(const CString& fileName, const CString& encoderName,
                           EAviInputLayout layout, int width, int height, double framesPerSecond)
{
    Close();
    CState& s = *m_state;

    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName.c_str());
    if (!encoder || !IsUsableInAvi(encoder, AviFormat())) {
        KV_ERROR("Device " << encoderName.c_str() << " not found");
        return false;
    }
    // A rate of 0 would put every frame at an infinite time and divide by zero in the header.
    if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0.0) {
        KV_ERROR("Frame rate " << framesPerSecond << " is not valid for avi file output.");
        return false;
    }
    KV_CHECK(width > 0 && height > 0, return false);
    // MPEG-4 caps the time base denominator at 65535; 29.97 becomes 2997/100, 30000/1001 stays.
    const AVRational rate = av_d2q(framesPerSecond, 65535);
    KV_CHECK(rate.num > 0 && rate.den > 0, return false);

    const AVPixelFormat source = SourcePixelFormat(layout);
    const AVPixelFormat target = ChoosePixelFormat(encoder, source);
    KV_CHECK(target != AV_PIX_FMT_NONE, return false);

    AVFormatContext* rawFormat = nullptr;
    int rc = avformat_alloc_output_context2(&rawFormat, nullptr, "avi", fileName.c_str());
    if (rc < 0 || !rawFormat) {
        KV_ERROR("Call to avformat_alloc_output_context2(&format, NULL, \"avi\", file) has failed "
                 "with error "
                 << rc);
        return false;
    }
    FormatContextPtr format(rawFormat);
    AVStream* stream = avformat_new_stream(format.get(), nullptr);
    CodecContextPtr codec(avcodec_alloc_context3(encoder));
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!stream || !codec || !frame || !packet) {
        KV_ERROR("Call to avformat_new_stream(format, NULL) has failed with error "
                 << AVERROR(ENOMEM));
        return false;
    }

    codec->width = width;
    codec->height = height;
    codec->pix_fmt = target;
    codec->time_base = av_inv_q(rate);
    codec->framerate = rate;
    codec->sample_aspect_ratio = AVRational{1, 1};
    bool fullRange = false;
    FFmpeg::PlainFormat(target, fullRange);
    if (fullRange)
        codec->color_range = AVCOL_RANGE_JPEG;
    s.quantiser = UsesQuantiser(encoder->id);
    if (s.quantiser) {
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        codec->global_quality = FF_QP2LAMBDA * kQuantiser;
    }
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // As many threads as FFmpeg finds useful, as its own program uses: the encoder is most of the
    // cost of an export.
    codec->thread_count = FFmpeg::kCodecThreadsAllowed ? 0 : 1;
    codec->thread_type = FF_THREAD_SLICE | FF_THREAD_FRAME;

    rc = avcodec_open2(codec.get(), encoder, nullptr);
    if (rc < 0) {
        KV_ERROR("Call to avcodec_open2(codec, " << encoder->name
                                                 << ", NULL) has failed with error " << rc);
        return false;
    }
    rc = avcodec_parameters_from_context(stream->codecpar, codec.get());
    if (rc < 0) {
        KV_ERROR("Call to avcodec_parameters_from_context(stream->codecpar, codec) has failed with "
                 "error "
                 << rc);
        return false;
    }
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = rate;

    frame->format = target;
    frame->width = width;
    frame->height = height;
    rc = av_frame_get_buffer(frame.get(), 0);
    if (rc < 0) {
        KV_ERROR("Call to av_frame_get_buffer(frame, 0) has failed with error " << rc);
        return false;
    }
    rc = avio_open(&format->pb, fileName.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        KV_ERROR("Call to avio_open(&format->pb, \""
                 << fileName.c_str() << "\", AVIO_FLAG_WRITE) has failed with error " << rc);
        return false;
    }
    rc = avformat_write_header(format.get(), nullptr);
    if (rc < 0) {
        KV_ERROR("Call to avformat_write_header(format, NULL) has failed with error " << rc);
        format.reset();
        // Only a file this call created is removed: the name may be a device (/dev/full).
        struct stat info;
        if (::stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            std::remove(fileName.c_str());
        return false;
    }

    s.format = std::move(format);
    s.codec = std::move(codec);
    s.frame = std::move(frame);
    s.packet = std::move(packet);
    s.stream = stream;
    s.width = width;
    s.height = height;
    s.nextFrame = 0;
    s.failed = false;
    s.failure.clear();
    return true;
}

bool CAviSinkEncoder::IsOpen() const
{
    return m_state->IsOpen();
}

bool CAviSinkEncoder::WriteFrame(const uint8_t* pixels, EAviInputLayout layout, int width,
                                 int height)
{
    CState& s = *m_state;
    if (!s.IsOpen() || s.failed)
        return false;
    KV_CHECK(pixels, return false);
    KV_CHECK(width > 0 && height > 0, return false);
    // 24-bit pictures for a full-range 4:4:4 encoder (Motion JPEG, the default) take the own
    // converter: libswscale's general path costs a fifth of the export.
    bool fullRange = false;
    const bool own = layout == EAviInputLayout::Bgr && width == s.width && height == s.height &&
                     FFmpeg::PlainFormat(s.codec->pix_fmt, fullRange) == AV_PIX_FMT_YUV444P &&
                     fullRange;
    SwsContext* scaler = own ? nullptr : s.GetScaler(SourcePixelFormat(layout), width, height);
    if (!own && !scaler)
        return false;

    // The encoder may still hold the previous picture (encoders with delay or threads keep
    // references): then a spare picture it has let go, or a new one, rather than
    // av_frame_make_writable's copy of a picture that is about to be overwritten whole.
    if (!av_frame_is_writable(s.frame.get())) {
        auto free = std::find_if(s.spares.begin(), s.spares.end(), [](const FramePtr& spare) {
            return av_frame_is_writable(spare.get()) != 0;
        });
        if (free != s.spares.end()) {
            std::swap(*free, s.frame);
        } else {
            FramePtr fresh(av_frame_alloc());
            int rc = fresh ? 0 : AVERROR(ENOMEM);
            if (fresh) {
                fresh->format = s.frame->format;
                fresh->width = s.width;
                fresh->height = s.height;
                rc = av_frame_get_buffer(fresh.get(), 0);
            }
            if (rc < 0) {
                s.Fail("frame " + std::to_string(s.nextFrame) + " was not written",
                       "av_frame_get_buffer(frame, 0)", rc);
                s.failed = true;
                return false;
            }
            std::swap(fresh, s.frame);
            // As many as the encoder holds at once, so a few; the busy one waits as a spare.
            if (s.spares.size() < kMaxSpareFrames)
                s.spares.push_back(std::move(fresh));
        }
    }
    // Rows arrive bottom-up: start at the last row and walk backwards.
    const int stride = width * Channels(layout);
    const uint8_t* source[4] = {pixels + static_cast<ptrdiff_t>(height - 1) * stride, nullptr,
                                nullptr, nullptr};
    const int sourceStride[4] = {-stride, 0, 0, 0};
    if (own)
        BgrToYuv::ConvertToFullRange444(source[0], sourceStride[0], width, height, s.frame->data,
                                        s.frame->linesize);
    else
        sws_scale(scaler, source, sourceStride, 0, height, s.frame->data, s.frame->linesize);

    s.frame->pts = s.nextFrame;
    if (s.quantiser)
        s.frame->quality = s.codec->global_quality;
    if (!s.Encode(s.frame.get())) {
        s.failed = true;
        return false;
    }
    ++s.nextFrame;
    return true;
}

bool CAviSinkEncoder::Close()
{
    CState& s = *m_state;
    if (!s.IsOpen())
        return true;
    // After a failed frame the file is incomplete whatever the ending does; it is still finished,
    // so that the frames before the failure can be played.
    bool ok = !s.failed;
    if (!s.failed && !s.Encode(nullptr))
        ok = false;
    int rc = av_write_trailer(s.format.get());
    if (rc < 0) {
        s.Fail("the file was not finished", "av_write_trailer(format)", rc);
        ok = false;
    }
    // avio_closep flushes the last buffered bytes but does not report their failure: flush first
    // and ask the context. One report of a failed write is enough.
    avio_flush(s.format->pb);
    if (s.format->pb->error < 0 && rc >= 0) {
        rc = s.format->pb->error;
        s.Fail("the file was not finished", "avio_flush(format->pb)", rc);
        ok = false;
    }
    const int closed = avio_closep(&s.format->pb);
    if (closed < 0 && rc >= 0) {
        s.Fail("the file was not finished", "avio_closep(&format->pb)", closed);
        ok = false;
    }
    std::string failure = std::move(s.failure);
    s.Reset();
    s.failure = std::move(failure);
    return ok;
}

const std::string& CAviSinkEncoder::GetFailure() const
{
    return m_state->failure;
}

int64_t CAviSinkEncoder::GetFrameCount() const
{
    return m_state->nextFrame;
}

AVRational CAviSinkEncoder::GetTimeBase() const
{
    return m_state->codec ? m_state->codec->time_base : AVRational{0, 1};
}

int CAviSinkEncoder::GetEncoderPixelFormat() const
{
    return m_state->codec ? m_state->codec->pix_fmt : AV_PIX_FMT_NONE;
}
