#include "videotoolkit/ffmpegdecoder.h"
#include "videotoolkit/yuvtobgr.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <cerrno>
#include <sys/stat.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "shared/trace.h"

namespace {

// Packets that Open reads at most while looking for the first picture: enough for a stream joined
// between keyframes, small enough that a large file of something else fails quickly.
constexpr int kProbePacketBudget = 1000;

// How long Open waits for a device to deliver its first picture: kProbeWaits steps of kWaitStep.
constexpr std::chrono::milliseconds kWaitStep{2};
constexpr int kProbeWaits = 5000;

// libswscale's vector converters handle whole groups of up to this many pixels: they write past
// the end of a row whose length is not a multiple of the group, and when the row stride leaves no
// room for that they leave the last pixels of the row unconverted. The source therefore converts
// into a scratch picture with rows of whole groups, aligned for vector stores, and copies from
// there.
constexpr int kScratchPixelAlign = 32;
// Widths of whole groups (the converters of this FFmpeg work in groups of 8 pixels) are converted
// straight into the destination; the copy from the scratch costs as much as the conversion.
constexpr uint32_t kDirectPixelAlign = 16;
constexpr int kScratchRowAlign = 64;

// Higher rates are misread headers rather than video (high-speed cameras stay well below); lower
// ones are what a time scale of 0 or 1 gives, which no camera records at either.
constexpr double kMaxFrameRate = 10000.0;
constexpr double kMinFrameRate = 1.0;

// A frame count in a header is believed only when the file could hold that many frames: no
// container stores a frame in fewer bytes than this.
constexpr int64_t kMinBytesPerFrame = 8;

// How far a seek that landed late or found nothing steps further back, in frames: first one frame
// (a landing on the frame after the target), then four times as far each time.
int64_t NextBackoff(int64_t backoff)
{
    return backoff == 0 ? 1 : backoff * 4;
}

bool IsUsableRate(AVRational rate)
{
    return rate.num > 0 && rate.den > 0 && av_q2d(rate) >= kMinFrameRate &&
           av_q2d(rate) <= kMaxFrameRate;
}

// Whether a path names something other than a regular file: a FIFO would block the demuxer until a
// writer comes, a device or a folder is no video file. A path that does not exist is left to the
// demuxer, which reports it.
bool IsSpecialFile(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

} // namespace

CFFmpegDecoder::CFFmpegDecoder() = default;

CFFmpegDecoder::~CFFmpegDecoder()
{
    Close();
}

int CFFmpegDecoder::InterruptCallback(void* opaque)
{
    return static_cast<CFFmpegDecoder*>(opaque)->m_abort.load(std::memory_order_relaxed) ? 1 : 0;
}

int64_t CFFmpegDecoder::TimestampToFrame(int64_t ts, int64_t start, AVRational timeBase,
                                         AVRational frameRate)
{
    return av_rescale_q_rnd(ts - start, timeBase, av_inv_q(frameRate),
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

int64_t CFFmpegDecoder::FrameToTimestamp(int64_t frame, int64_t start, AVRational timeBase,
                                         AVRational frameRate)
{
    return start + av_rescale_q(frame, av_inv_q(frameRate), timeBase);
}

double CFFmpegDecoder::GetFrameRate() const
{
    return IsUsableRate(m_frameRate) ? av_q2d(m_frameRate) : 0.0;
}

void CFFmpegDecoder::ReleaseInput()
{
    m_sws.reset();
    m_codec.reset();
    m_format.reset();
    m_packet.reset();
    m_frame.reset();
    m_lastFrame.reset();
    m_streamIndex = -1;
    m_lastNumber = -1;
    m_haveLastNumber = false;
    m_pending = m_draining = m_ended = false;
    m_packetBudget = -1;
}

void CFFmpegDecoder::Close()
{
    ReleaseInput();
    m_scratch.reset();
    m_scratchStride = 0;
    m_timeBase = {0, 1};
    m_frameRate = {0, 1};
    m_width = m_height = 0;
    m_frameCount = -1;
    m_startTs = AV_NOPTS_VALUE;
    m_startPos = -1;
    m_counting = false;
    m_decodeErrors = 0;
    m_lastFailedCall.clear();
    m_lastFailedCode = 0;
}

std::string CFFmpegDecoder::InputUrl() const
{
    // A file name is a file name: "take:2.avi" must not be read as the protocol "take".
    return m_request.kind == SourceKind::File && m_request.inputFormat.empty()
               ? "file:" + m_request.url
               : m_request.url;
}

FFmpeg::FormatContextPtr CFFmpegDecoder::OpenFormat()
{
    const AVInputFormat* inputFormat = nullptr;
    if (!m_request.inputFormat.empty()) {
        inputFormat = av_find_input_format(m_request.inputFormat.c_str());
        if (!inputFormat) {
            FFmpeg::LogCallFailure("av_find_input_format(\"" + m_request.inputFormat + "\")",
                                   AVERROR_DEMUXER_NOT_FOUND);
            return nullptr;
        }
    }
    if (m_request.kind == SourceKind::File && m_request.inputFormat.empty() &&
        IsSpecialFile(m_request.url)) {
        KV_ERROR("The video \"" << m_request.url
                                << "\" is not a regular file (a FIFO, a folder or a device); it is "
                                   "not opened.");
        return nullptr;
    }

    AVFormatContext* format = avformat_alloc_context();
    if (!format) {
        FFmpeg::LogCallFailure("avformat_alloc_context()", AVERROR(ENOMEM));
        return nullptr;
    }
    format->interrupt_callback = {&CFFmpegDecoder::InterruptCallback, this};
    // A camera that stops delivering must not hold a closing source: read without blocking and
    // look at the abort request between tries (network inputs use the interrupt callback).
    if (m_request.inputFormat == "v4l2")
        format->flags |= AVFMT_FLAG_NONBLOCK;
    // On failure avformat_open_input frees the context itself.
    int result = avformat_open_input(&format, InputUrl().c_str(), inputFormat, nullptr);
    if (result < 0) {
        FFmpeg::LogCallFailure("avformat_open_input(&formatContext, \"" + m_request.url +
                                   "\", inputFormat, NULL)",
                               result);
        return nullptr;
    }
    FFmpeg::FormatContextPtr owned(format);
    result = avformat_find_stream_info(format, nullptr);
    if (result < 0) {
        FFmpeg::LogCallFailure("avformat_find_stream_info(formatContext, NULL)", result);
        return nullptr;
    }
    return owned;
}

bool CFFmpegDecoder::OpenInput()
{
    m_format = OpenFormat();
    if (!m_format)
        return false;
    AVFormatContext* format = m_format.get();

    const AVCodec* decoder = nullptr;
    int result = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (result >= 0 && (format->streams[result]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        // Cover art of an audio file is a one-picture "video" stream; it is not a video.
        result = AVERROR_STREAM_NOT_FOUND;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVStream* stream = format->streams[i];
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                decoder = avcodec_find_decoder(stream->codecpar->codec_id);
                result = decoder ? int(i) : AVERROR_DECODER_NOT_FOUND;
                break;
            }
        }
    }
    if (result < 0) {
        FFmpeg::LogCallFailure("av_find_best_stream(formatContext, AVMEDIA_TYPE_VIDEO, -1, -1, "
                               "&decoder, 0)",
                               result);
        return false;
    }
    m_streamIndex = result;
    AVStream* stream = format->streams[m_streamIndex];
    m_timeBase = stream->time_base;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != m_streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;

    m_codec.reset(avcodec_alloc_context3(decoder));
    if (!m_codec) {
        FFmpeg::LogCallFailure("avcodec_alloc_context3(decoder)", AVERROR(ENOMEM));
        return false;
    }
    result = avcodec_parameters_to_context(m_codec.get(), stream->codecpar);
    if (result < 0) {
        FFmpeg::LogCallFailure("avcodec_parameters_to_context(codecContext, stream->codecpar)",
                               result);
        return false;
    }
    m_codec->pkt_timebase = stream->time_base;
    m_codec->thread_count = FFmpeg::kCodecThreadsAllowed ? m_request.threadCount : 1;
    // Frame threads add a delay of one frame per thread, which a live picture should not have.
    m_codec->thread_type =
        m_request.kind == SourceKind::Live ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
    result = avcodec_open2(m_codec.get(), decoder, nullptr);
    if (result < 0) {
        FFmpeg::LogCallFailure("avcodec_open2(codecContext, decoder, NULL)", result);
        return false;
    }

    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    m_lastFrame.reset(av_frame_alloc());
    if (!m_packet || !m_frame || !m_lastFrame) {
        FFmpeg::LogCallFailure("av_frame_alloc()", AVERROR(ENOMEM));
        return false;
    }

    // The first picture proves that the input is a video we can decode, and gives the size and the
    // timestamp of frame 0.
    m_packetBudget = kProbePacketBudget;
    const DecodeResult first = DecodeNext();
    m_packetBudget = -1;
    if (first != DecodeResult::Frame) {
        if (m_lastFailedCode != 0)
            FFmpeg::LogCallFailure(m_lastFailedCall, m_lastFailedCode);
        else
            FFmpeg::LogCallFailure("avcodec_receive_frame(codecContext, frame)", AVERROR_EOF);
        return false;
    }
    if (m_frame->width <= 0 || m_frame->height <= 0) {
        FFmpeg::LogCallFailure("avcodec_receive_frame(codecContext, frame)", AVERROR_INVALIDDATA);
        return false;
    }
    return true;
}

bool CFFmpegDecoder::Open(const COpenRequest& request)
{
    Close();
    FFmpeg::Initialise();
    m_request = request;
    m_abort.store(false, std::memory_order_relaxed);
    if (!OpenInput()) {
        Close();
        return false;
    }
    m_width = uint32_t(m_frame->width);
    m_height = uint32_t(m_frame->height);

    const AVStream* stream = m_format->streams[m_streamIndex];
    if (IsUsableRate(stream->avg_frame_rate))
        m_frameRate = stream->avg_frame_rate;
    else if (IsUsableRate(stream->r_frame_rate))
        m_frameRate = stream->r_frame_rate;
    m_startTs = m_frame->best_effort_timestamp;
    m_startPos = m_frame->pkt_pos;
    m_counting = request.kind == SourceKind::Live || !IsUsableRate(m_frameRate) ||
                 m_startTs == AV_NOPTS_VALUE;
    NumberFrame();
    if (request.kind == SourceKind::File) {
        m_pending = true;
        ComputeFrameCount();
        if (m_frameCount < 0)
            KV_ERROR("Unable to get video duration.");
    } else {
        // A live picture taken while opening is stale by the time the source runs.
        m_haveLastNumber = false;
        m_lastNumber = -1;
    }
    return true;
}

bool CFFmpegDecoder::Reopen()
{
    ReleaseInput();
    if (!OpenInput()) {
        ReleaseInput();
        return false;
    }
    if (uint32_t(m_frame->width) != m_width || uint32_t(m_frame->height) != m_height)
        KV_WARNING("The video changed its size from " << m_width << "x" << m_height << " to "
                                                      << m_frame->width << "x" << m_frame->height
                                                      << " when reopened.");
    return true;
}

void CFFmpegDecoder::ComputeFrameCount()
{
    const AVStream* stream = m_format->streams[m_streamIndex];
    m_frameCount = -1;
    const int64_t fileSize = m_format->pb ? avio_size(m_format->pb) : -1;
    if (stream->nb_frames > 0) {
        if (fileSize <= 0 || stream->nb_frames <= fileSize / kMinBytesPerFrame)
            m_frameCount = stream->nb_frames;
        else
            KV_WARNING("The video's header declares "
                       << stream->nb_frames << " frames, more than its " << fileSize
                       << " bytes can hold; the frames are counted.");
    }
    // Without a count in the header the container's duration is at best an estimate (from the
    // bit rate or the timestamps at both ends, often a frame or more off): count the packets.
    if (m_frameCount < 0 && fileSize > 0)
        m_frameCount = CountFrames();
    if (m_frameCount < 0 && IsUsableRate(m_frameRate)) {
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            m_frameCount = av_rescale_q(stream->duration, m_timeBase, av_inv_q(m_frameRate));
        else if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
            m_frameCount = av_rescale_q(m_format->duration, AV_TIME_BASE_Q, av_inv_q(m_frameRate));
    }
    if (m_frameCount == 0)
        m_frameCount = -1;
}

int64_t CFFmpegDecoder::CountFrames()
{
    // A second demuxer of its own, so that the one that decodes keeps its place.
    FFmpeg::FormatContextPtr format = OpenFormat();
    if (!format || m_streamIndex >= int(format->nb_streams))
        return -1;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != m_streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;
    FFmpeg::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return -1;
    int64_t count = 0;
    int result;
    while ((result = av_read_frame(format.get(), packet.get())) >= 0) {
        if (packet->stream_index == m_streamIndex && !(packet->flags & AV_PKT_FLAG_DISCARD))
            ++count;
        av_packet_unref(packet.get());
        if (m_abort.load(std::memory_order_relaxed))
            return -1;
    }
    if (result != AVERROR_EOF)
        KV_WARNING("The video's frames were counted up to a read failure: "
                   << "av_read_frame(formatContext, packet) has failed with error " << result
                   << " (" << FFmpeg::ErrorText(result) << ")");
    return count > 0 ? count : -1;
}

CFFmpegDecoder::DecodeResult CFFmpegDecoder::DecodeNext()
{
    if (m_ended)
        return DecodeResult::End;
    int waits = 0;
    for (;;) {
        if (m_abort.load(std::memory_order_relaxed)) {
            m_ended = true;
            return DecodeResult::End;
        }
        int result = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (result == 0)
            return DecodeResult::Frame;
        if (result == AVERROR_EOF || result == AVERROR(EINVAL) || result == AVERROR(ENOMEM)) {
            if (result != AVERROR_EOF)
                FFmpeg::LogCallFailure("avcodec_receive_frame(codecContext, frame)", result);
            m_ended = true;
            return DecodeResult::End;
        }
        if (result != AVERROR(EAGAIN)) {
            // A damaged picture: skip it and go on with the next.
            NoteDecodeError("avcodec_receive_frame(codecContext, frame)", result);
            continue;
        }
        if (m_draining || m_packetBudget == 0) {
            m_ended = true;
            return DecodeResult::End;
        }

        result = av_read_frame(m_format.get(), m_packet.get());
        if (result == AVERROR(EAGAIN)) {
            // A device with no picture ready yet. While opening, a device that stays silent
            // fails the opening instead of hanging it.
            if (m_packetBudget >= 0 && ++waits > kProbeWaits) {
                NoteDecodeError("av_read_frame(formatContext, packet)", result);
                m_ended = true;
                return DecodeResult::End;
            }
            std::this_thread::sleep_for(kWaitStep);
            continue;
        }
        if (result < 0) {
            if (result != AVERROR_EOF && !m_abort.load(std::memory_order_relaxed)) {
                if (m_packetBudget >= 0)
                    NoteDecodeError("av_read_frame(formatContext, packet)", result);
                else
                    FFmpeg::LogCallFailure("av_read_frame(formatContext, packet)", result);
            }
            // Whatever the decoder still holds comes out before the end.
            m_draining = true;
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (m_packet->stream_index != m_streamIndex) {
            av_packet_unref(m_packet.get());
            continue;
        }
        if (m_packetBudget > 0)
            --m_packetBudget;
        result = avcodec_send_packet(m_codec.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        if (result < 0 && result != AVERROR(EAGAIN))
            NoteDecodeError("avcodec_send_packet(codecContext, packet)", result);
    }
}

void CFFmpegDecoder::NoteDecodeError(const char* call, int code)
{
    m_lastFailedCall = call;
    m_lastFailedCode = code;
    // While opening, the failure is reported once Open gives up; in a running video one warning
    // says that the stream is damaged without flooding the log.
    if (m_packetBudget < 0 && m_decodeErrors++ == 0)
        KV_WARNING("The video stream is damaged: " << call << " has failed with error " << code
                                                   << " (" << FFmpeg::ErrorText(code) << ")");
}

int64_t CFFmpegDecoder::NumberFrame()
{
    const int64_t ts = m_frame->best_effort_timestamp;
    int64_t number;
    if (m_counting)
        number = m_haveLastNumber ? m_lastNumber + 1 : 0;
    else if (ts != AV_NOPTS_VALUE)
        number = std::max<int64_t>(0, TimestampToFrame(ts, m_startTs, m_timeBase, m_frameRate));
    else if (m_haveLastNumber)
        number = m_lastNumber + 1;
    else
        return -1; // no timestamp and no frame before it to count from (just after a seek)
    if (m_haveLastNumber && number <= m_lastNumber)
        number = m_lastNumber + 1;
    m_lastNumber = number;
    m_haveLastNumber = true;
    return number;
}

bool CFFmpegDecoder::ReadFrame(int64_t& number)
{
    if (!IsOpen())
        return false;
    if (m_pending) {
        m_pending = false;
        number = m_lastNumber;
        return true;
    }
    if (DecodeNext() != DecodeResult::Frame)
        return false;
    number = NumberFrame();
    return true;
}

size_t CFFmpegDecoder::GetConvertedSize() const
{
    const int lineSize = av_image_get_linesize(m_request.outputFormat, int(m_width), 0);
    return lineSize > 0 ? size_t(lineSize) * m_height : 0;
}

FFmpeg::FramePtr CFFmpegDecoder::RefFrame() const
{
    if (!IsOpen() || m_frame->width <= 0)
        return nullptr;
    FFmpeg::FramePtr frame(av_frame_alloc());
    if (!frame || av_frame_ref(frame.get(), m_frame.get()) < 0) {
        FFmpeg::LogCallFailure("av_frame_ref(copy, frame)", AVERROR(ENOMEM));
        return nullptr;
    }
    return frame;
}

bool CFFmpegDecoder::ConvertFrame(uint8_t* destination)
{
    return IsOpen() && ConvertFrame(*m_frame, destination);
}

CFFmpegDecoder::CSourceLayout CFFmpegDecoder::LayoutOf(const AVFrame& frame)
{
    CSourceLayout layout;
    layout.width = frame.width;
    layout.height = frame.height;
    bool fullRangeFormat = false;
    layout.format = FFmpeg::PlainFormat(AVPixelFormat(frame.format), fullRangeFormat);
    layout.fullRange = fullRangeFormat || frame.color_range == AVCOL_RANGE_JPEG;
    layout.colorspace = frame.colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    return layout;
}

bool CFFmpegDecoder::ConvertFrame(const AVFrame& frame, uint8_t* destination)
{
    if (m_width == 0 || !destination || frame.width <= 0 || frame.height <= 0)
        return false;
    const CSourceLayout layout = LayoutOf(frame);
    // The context is made here for each new source layout rather than by sws_getCachedContext:
    // libswscale adds flags of its own (full chroma interpolation for 4:4:4 sources and odd
    // widths), so the cache never matched and gave a new context for every frame, often at the
    // address of the one it freed, which then kept libswscale's default (limited) range.
    if (!m_sws || layout != m_swsLayout) {
        m_sws.reset(sws_getContext(layout.width, layout.height, layout.format, int(m_width),
                                   int(m_height), m_request.outputFormat, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr));
        if (!m_sws) {
            FFmpeg::LogCallFailure("sws_getContext(width, height, format, ...)", AVERROR(EINVAL));
            return false;
        }
        // RGB and gray output use the full 0..255 range.
        sws_setColorspaceDetails(m_sws.get(), sws_getCoefficients(layout.colorspace),
                                 layout.fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 0, 1 << 16, 1 << 16);
        m_fast = MakeFastConverter(layout);
        m_swsLayout = layout;
    }

    const size_t lineSize = size_t(av_image_get_linesize(m_request.outputFormat, int(m_width), 0));
    if (m_fast) {
        // Any width straight into the destination, bottom-up.
        m_fast->Convert(frame.data, frame.linesize, frame.width, frame.height,
                        layout.format == AV_PIX_FMT_YUV420P,
                        destination + lineSize * (m_height - 1), -ptrdiff_t(lineSize));
        return true;
    }
    // Rows of whole vector groups fit the destination exactly: convert straight into it, bottom-up
    // (start at the last row and step backwards). Other widths go through the scratch picture.
    const bool direct = m_width % kDirectPixelAlign == 0;
    if (!direct && !EnsureScratch())
        return false;
    uint8_t* planes[4] = {direct ? destination + lineSize * (m_height - 1) : m_scratch.get(),
                          nullptr, nullptr, nullptr};
    const int strides[4] = {direct ? -int(lineSize) : m_scratchStride, 0, 0, 0};
    const int result =
        sws_scale(m_sws.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    if (result <= 0) {
        FFmpeg::LogCallFailure("sws_scale(context, frame->data, frame->linesize, 0, "
                               "frame->height, planes, strides)",
                               result < 0 ? result : AVERROR(EINVAL));
        return false;
    }
    if (direct)
        return true;
    // Bottom-up rows, without padding: the scratch's last row becomes the destination's first.
    for (uint32_t y = 0; y < m_height; ++y)
        memcpy(destination + lineSize * (m_height - 1 - y),
               m_scratch.get() + size_t(m_scratchStride) * y, lineSize);
    return true;
}

std::unique_ptr<CYuvToBgr> CFFmpegDecoder::MakeFastConverter(const CSourceLayout& layout)
{
    const AVPixelFormat format = layout.format;
    if (m_request.outputFormat != AV_PIX_FMT_BGR24 ||
        (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUV422P) ||
        layout.width != int(m_width) || layout.height != int(m_height))
        return nullptr;
    auto fast =
        std::make_unique<CYuvToBgr>(sws_getCoefficients(layout.colorspace), layout.fullRange);

    // A test picture of the same layout whose chroma samples run through every pair of values
    // (given enough of them) under luma that varies from pixel to pixel.
    const int width = layout.width, height = layout.height;
    uint8_t* planes[4] = {};
    int strides[4] = {};
    if (av_image_alloc(planes, strides, width, height, format, 64) < 0)
        return nullptr;
    FFmpeg::BufferPtr picture(planes[0]);
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = format == AV_PIX_FMT_YUV420P ? (height + 1) / 2 : height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            planes[0][ptrdiff_t(y) * strides[0] + x] = uint8_t(x * 7 + y * 13 + (x * y >> 4));
    for (int y = 0; y < chromaHeight; ++y)
        for (int x = 0; x < chromaWidth; ++x) {
            const uint32_t n = uint32_t(y) * uint32_t(chromaWidth) + uint32_t(x);
            planes[1][ptrdiff_t(y) * strides[1] + x] = uint8_t(n);
            planes[2][ptrdiff_t(y) * strides[2] + x] = uint8_t((n >> 8) + (n >> 16) * 101);
        }

    // Both into padded rows (room for libswscale's whole groups), compared within the width.
    if (!EnsureScratch())
        return nullptr;
    const size_t rowBytes = size_t(width) * 3;
    std::unique_ptr<uint8_t[]> mine(new (std::nothrow) uint8_t[rowBytes * size_t(height)]);
    if (!mine)
        return nullptr;
    uint8_t* target[4] = {m_scratch.get(), nullptr, nullptr, nullptr};
    const int targetStrides[4] = {m_scratchStride, 0, 0, 0};
    if (sws_scale(m_sws.get(), planes, strides, 0, height, target, targetStrides) != height)
        return nullptr;
    fast->Convert(planes, strides, width, height, format == AV_PIX_FMT_YUV420P, mine.get(),
                  ptrdiff_t(rowBytes));
    for (int y = 0; y < height; ++y)
        if (std::memcmp(mine.get() + rowBytes * size_t(y),
                        m_scratch.get() + size_t(m_scratchStride) * size_t(y), rowBytes) != 0) {
            KV_INFO("libswscale converts " << av_get_pix_fmt_name(format) << " at " << width << "x"
                                           << height << " in a way of its own; it is used");
            return nullptr;
        }
    m_scratch.reset(); // needed only by libswscale's conversion
    return fast;
}

bool CFFmpegDecoder::ConvertFrameRows(const AVFrame& frame, uint8_t* destination,
                                      const std::vector<int>& rows)
{
    // The first frame of a layout sets up the converter with the whole picture.
    if (!m_fast || !destination || LayoutOf(frame) != m_swsLayout)
        return ConvertFrame(frame, destination);
    const size_t lineSize = size_t(av_image_get_linesize(m_request.outputFormat, int(m_width), 0));
    m_fast->ConvertRows(frame.data, frame.linesize, frame.width, frame.height, rows,
                        m_swsLayout.format == AV_PIX_FMT_YUV420P,
                        destination + lineSize * (m_height - 1), -ptrdiff_t(lineSize));
    return true;
}

bool CFFmpegDecoder::EnsureScratch()
{
    if (m_scratch)
        return true;
    // Rows long enough for a whole number of the widest vector groups, aligned for vector stores,
    // and a spare row below the picture for the converters that read or write one row ahead.
    const int lineSize =
        av_image_get_linesize(m_request.outputFormat, FFALIGN(int(m_width), kScratchPixelAlign), 0);
    if (lineSize <= 0) {
        FFmpeg::LogCallFailure("av_image_get_linesize(format, width, 0)", AVERROR(EINVAL));
        return false;
    }
    m_scratchStride = FFALIGN(lineSize, kScratchRowAlign);
    const size_t size = size_t(m_scratchStride) * (size_t(m_height) + 1) + kScratchRowAlign;
    m_scratch.reset(static_cast<uint8_t*>(av_malloc(size)));
    if (!m_scratch) {
        FFmpeg::LogCallFailure("av_malloc(" + std::to_string(size) + ")", AVERROR(ENOMEM));
        return false;
    }
    return true;
}

bool CFFmpegDecoder::SeekDemuxer(int64_t ts)
{
    m_pending = m_draining = m_ended = false;
    int result;
    if (ts == AV_NOPTS_VALUE) {
        result = av_seek_frame(m_format.get(), m_streamIndex,
                               m_startTs != AV_NOPTS_VALUE ? m_startTs : 0, AVSEEK_FLAG_BACKWARD);
        if (result < 0)
            result = avformat_seek_file(m_format.get(), -1, INT64_MIN, 0, 0, 0);
        if (result < 0)
            result = av_seek_frame(m_format.get(), m_streamIndex, 0, AVSEEK_FLAG_BYTE);
    } else {
        result = av_seek_frame(m_format.get(), m_streamIndex, ts, AVSEEK_FLAG_BACKWARD);
    }
    if (result < 0) {
        m_lastFailedCall = "av_seek_frame(formatContext, streamIndex, timestamp, "
                           "AVSEEK_FLAG_BACKWARD)";
        m_lastFailedCode = result;
        return false;
    }
    avcodec_flush_buffers(m_codec.get());
    m_haveLastNumber = false;
    m_lastNumber = -1;
    return true;
}

bool CFFmpegDecoder::IsFirstFrame() const
{
    if (m_startTs != AV_NOPTS_VALUE)
        return m_frame->best_effort_timestamp == m_startTs;
    if (m_startPos >= 0 && m_frame->pkt_pos >= 0)
        return m_frame->pkt_pos == m_startPos;
    return true; // nothing to tell frames apart by: the start of the file is the start
}

bool CFFmpegDecoder::Rewind()
{
    // A timestamp seek to the start can land late (MPEG streams seek by estimating positions from
    // timestamps); then a byte seek to the first byte, and last reopening the file, which always
    // starts at frame 0.
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool positioned;
        if (attempt == 0) {
            positioned = SeekDemuxer(AV_NOPTS_VALUE);
        } else if (attempt == 1) {
            positioned = !(m_format->iformat->flags & AVFMT_NO_BYTE_SEEK) &&
                         av_seek_frame(m_format.get(), m_streamIndex, 0, AVSEEK_FLAG_BYTE) >= 0;
            if (positioned) {
                m_pending = m_draining = m_ended = false;
                avcodec_flush_buffers(m_codec.get());
            }
        } else {
            if (!Reopen())
                return false;
            m_haveLastNumber = false;
            m_lastNumber = -1;
            NumberFrame();
            return true;
        }
        if (!positioned || DecodeNext() != DecodeResult::Frame || !IsFirstFrame())
            continue;
        m_haveLastNumber = false;
        m_lastNumber = -1;
        NumberFrame();
        return true;
    }
    return false;
}

bool CFFmpegDecoder::SeekToFrame(int64_t target)
{
    if (!IsOpen() || m_request.kind != SourceKind::File)
        return false;
    target = std::max<int64_t>(target, 0);
    int64_t backoff = 0;
    for (;;) {
        // Counted frames can only be found by counting from the start.
        const bool fromStart = m_counting || target - backoff <= 0;
        bool peeked = false; // m_frame holds a numbered frame not yet looked at
        if (fromStart) {
            if (!Rewind())
                break;
            peeked = true;
        } else if (!SeekDemuxer(
                       FrameToTimestamp(target - backoff, m_startTs, m_timeBase, m_frameRate))) {
            backoff = NextBackoff(backoff);
            continue;
        }
        // After a seek into the stream the frames before the first keyframe are pictures whose
        // references are missing: they are neither shown nor taken as the landing place.
        bool keySeen = fromStart;
        bool first = true;
        bool haveEarlier = false;
        bool overshot = false;
        for (;;) {
            int64_t number = m_lastNumber;
            if (!peeked) {
                if (DecodeNext() != DecodeResult::Frame)
                    break;
                if (!keySeen && !m_frame->key_frame)
                    continue;
                keySeen = true;
                number = NumberFrame();
                if (number < 0)
                    continue;
            }
            peeked = false;
            if (first && number > target && !fromStart) {
                // The demuxer landed after the target (an index that is not exact, or a keyframe
                // whose leading pictures come before it): start further back.
                overshot = true;
                break;
            }
            first = false;
            if (number >= target) {
                m_pending = true;
                return true;
            }
            av_frame_unref(m_lastFrame.get());
            av_frame_move_ref(m_lastFrame.get(), m_frame.get());
            haveEarlier = true;
        }
        if (!overshot && haveEarlier) {
            // The target lies beyond the last frame: the last frame stands in for it.
            std::swap(m_frame, m_lastFrame);
            m_pending = true;
            return true;
        }
        if (fromStart)
            break;
        // Landed late, or at a place from which nothing decodes (past the last keyframe).
        backoff = NextBackoff(backoff);
    }
    // Nothing decodes from the start either: the seek fails rather than leaving a stale frame.
    FFmpeg::LogCallFailure(m_lastFailedCode != 0 ? m_lastFailedCall
                                                 : "avcodec_receive_frame(codecContext, frame)",
                           m_lastFailedCode != 0 ? m_lastFailedCode : AVERROR_EOF);
    m_pending = false;
    m_ended = true;
    return false;
}
