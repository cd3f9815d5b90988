// CFFmpegDecoder: reads the video stream of a file, a network stream or a capture device with
// libavformat and libavcodec, numbers its frames and converts them with libswscale.
//
// Frame numbers: for files, from the frame's timestamp at the stream's frame rate, frame 0 being
// the first frame. Numbers always increase: a frame of a variable-rate file whose timestamp maps
// onto the number of the frame before it gets the next number. A stream without timestamps or
// without a readable frame rate is numbered by counting. Live sources are numbered by counting.
//
// Seeking is frame-accurate: SeekToFrame goes to the keyframe before the target, decodes forward
// and keeps the target frame, so that the next ReadFrame returns it.
//
// Not thread-safe: one thread uses a decoder at a time. Only RequestAbort may be called from any
// thread, to break a blocking read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "videotoolkit/ffmpegtools.h"

class CYuvToBgr;

class CFFmpegDecoder
{
public:
    enum class SourceKind
    {
        File, // seekable, numbered from timestamps
        Live, // capture device or stream: numbered by counting, never seeks
    };

    struct COpenRequest
    {
        std::string url;
        std::string inputFormat; // empty: probe the input
        SourceKind kind = SourceKind::File;
        AVPixelFormat outputFormat = AV_PIX_FMT_BGR24;
        int threadCount = 0; // decoder threads; 0 lets FFmpeg choose
    };

    CFFmpegDecoder();
    ~CFFmpegDecoder();
    CFFmpegDecoder(const CFFmpegDecoder&) = delete;
    CFFmpegDecoder& operator=(const CFFmpegDecoder&) = delete;

    // Opens the input, finds its video stream, opens the decoder and decodes the first frame (which
    // the first ReadFrame of a file returns). False (logged) when any step fails; the decoder is
    // then closed.
    bool Open(const COpenRequest& request);
    void Close();
    bool IsOpen() const { return m_format != nullptr; }

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    // Frames per second of the stream, 0.0 when it cannot be read.
    double GetFrameRate() const;
    AVRational GetFrameRateRational() const { return m_frameRate; }
    // Length in frames, -1 when it cannot be determined.
    int64_t GetFrameCount() const { return m_frameCount; }
    // Whether frames are numbered by counting (no timestamps or no frame rate).
    bool IsCounting() const { return m_counting; }

    // Decodes the next frame and gives its number. False at the end of the stream or after a read
    // failure (logged); then only SeekToFrame or Close help.
    bool ReadFrame(int64_t& number);
    // Gives the frame that ReadFrame returned back, so that the next ReadFrame returns it again.
    void UnreadFrame() { m_pending = IsOpen(); }
    // Converts the frame that ReadFrame returned into destination: the output format at the opened
    // size, rows from the bottom of the picture to the top, no padding between rows. Writes exactly
    // GetConvertedSize bytes, whatever the width.
    bool ConvertFrame(uint8_t* destination);
    // A new reference to the frame that ReadFrame returned (null when there is none), so that it
    // can be converted on another thread while this one decodes the next frame.
    FFmpeg::FramePtr RefFrame() const;
    // Converts frame (from RefFrame) as ConvertFrame does. Conversions may run on another thread
    // than the decoding, one at a time, while the decoder is open.
    bool ConvertFrame(const AVFrame& frame, uint8_t* destination);
    // The same, with only the listed rows of the picture (0 the top) converted when the decoder's
    // own converter serves this layout, the other rows left as they are; otherwise the whole
    // picture. For callers that read known pixels only.
    bool ConvertFrameRows(const AVFrame& frame, uint8_t* destination, const std::vector<int>& rows);
    // Whether the latest conversion took CYuvToBgr rather than libswscale.
    bool UsesOwnConverter() const { return m_fast != nullptr; }
    // Bytes that ConvertFrame writes.
    size_t GetConvertedSize() const;

    // Positions the stream so that the next ReadFrame returns frame target, or the first frame
    // after it when there is no frame with that number; at the end of the stream the last frame.
    // Files only. False (logged) when the stream cannot seek.
    bool SeekToFrame(int64_t target);

    // Makes a blocking read return; the decoder is then at its end. Any thread.
    void RequestAbort() { m_abort.store(true, std::memory_order_relaxed); }

    // The number of a frame with timestamp ts: (ts - start) in frames at frameRate, rounded to the
    // nearest frame.
    static int64_t TimestampToFrame(int64_t ts, int64_t start, AVRational timeBase,
                                    AVRational frameRate);
    static int64_t FrameToTimestamp(int64_t frame, int64_t start, AVRational timeBase,
                                    AVRational frameRate);

private:
    // What a conversion depends on: size, plain pixel format, range and colour space.
    struct CSourceLayout
    {
        int width = 0;
        int height = 0;
        AVPixelFormat format = AV_PIX_FMT_NONE;
        bool fullRange = false;
        int colorspace = -1;
        bool operator==(const CSourceLayout&) const = default;
    };
    static CSourceLayout LayoutOf(const AVFrame& frame);

    enum class DecodeResult
    {
        Frame,
        End,
    };

    // Decodes the next frame into m_frame (no numbering).
    DecodeResult DecodeNext();
    // Numbers m_frame and records it as the latest frame; -1 (nothing recorded) for a frame without
    // timestamp right after a seek, whose number cannot be known.
    int64_t NumberFrame();
    // Opens the input and the decoder and decodes the first frame; false (logged) on failure.
    bool OpenInput();
    // Opens and probes the demuxer of the requested input (a second one for counting, too).
    FFmpeg::FormatContextPtr OpenFormat();
    // What FFmpeg gets to open: files with the "file:" protocol, so that no prefix of a file name
    // is taken for a protocol.
    std::string InputUrl() const;
    // Frees the demuxer and the decoder, keeping what Open learnt about the stream.
    void ReleaseInput();
    // Opens the input again, positioned at frame 0 (which m_frame then holds).
    bool Reopen();
    // Seeks the demuxer to ts (stream time base), or to the start when ts is AV_NOPTS_VALUE, and
    // flushes the decoder.
    bool SeekDemuxer(int64_t ts);
    // Positions at the start and decodes frame 0 into m_frame (numbered), whatever it takes.
    bool Rewind();
    // Whether m_frame is the frame that Open decoded first.
    bool IsFirstFrame() const;
    void ComputeFrameCount();
    // Counts the video packets in a pass over the whole file; -1 when it cannot.
    int64_t CountFrames();
    // Remembers a failure of decoding (a damaged picture or packet) and warns once per opening.
    void NoteDecodeError(const char* call, int code);
    // Allocates the conversion's scratch picture for the opened size and output format.
    bool EnsureScratch();
    // For a layout that CYuvToBgr handles: the converter, when it gives what m_sws gives on a test
    // picture of this layout; otherwise null, and m_sws converts.
    std::unique_ptr<CYuvToBgr> MakeFastConverter(const CSourceLayout& layout);
    static int InterruptCallback(void* opaque);

    COpenRequest m_request;
    FFmpeg::FormatContextPtr m_format;
    FFmpeg::CodecContextPtr m_codec;
    FFmpeg::SwsContextPtr m_sws;
    std::unique_ptr<CYuvToBgr> m_fast; // converts in m_sws's place for its layout when set
    FFmpeg::PacketPtr m_packet;
    FFmpeg::FramePtr m_frame;     // the frame ReadFrame returned last
    FFmpeg::FramePtr m_lastFrame; // scratch while seeking: the latest frame before the target
    FFmpeg::BufferPtr m_scratch;  // top-down conversion target with padded rows
    int m_scratchStride = 0;
    int m_streamIndex = -1;
    AVRational m_timeBase{0, 1};
    AVRational m_frameRate{0, 1}; // {0, 1} when unknown
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int64_t m_frameCount = -1;
    int64_t m_startTs = AV_NOPTS_VALUE; // timestamp of frame 0
    int64_t m_startPos = -1;            // file position of frame 0's packet, -1 when unknown
    bool m_counting = false;
    int64_t m_lastNumber = -1; // number of the latest frame; -1 before the first after a seek
    bool m_haveLastNumber = false;
    bool m_pending = false;  // m_frame holds a frame that the next ReadFrame returns
    bool m_draining = false; // the demuxer ended; the decoder is giving out what it holds
    bool m_ended = false;    // nothing more until a seek
    int m_packetBudget = -1; // packets left while Open looks for the first picture; -1: no limit
    int m_decodeErrors = 0;
    std::string m_lastFailedCall;
    int m_lastFailedCode = 0;
    // The source layout m_sws (and m_fast) was made for.
    CSourceLayout m_swsLayout;
    std::atomic<bool> m_abort{false};
};
