// Small helpers for the FFmpeg libraries: owning handles, one-time library set-up, the failure
// report in the program's form, and the list of capture devices by friendly name.
#pragma once

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "shared/cstring.h"

namespace FFmpeg {

// Owning handles: every FFmpeg object is wrapped where it is created, so each early return frees
// it.
struct CFormatContextDeleter
{
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CCodecContextDeleter
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct CFrameDeleter
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct CPacketDeleter
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct CSwsContextDeleter
{
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
// An output context owns the file it writes: close that before freeing the context.
struct COutputContextDeleter
{
    void operator()(AVFormatContext* context) const
    {
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct CBufferDeleter
{
    void operator()(uint8_t* buffer) const { av_free(buffer); }
};
struct CDictionaryDeleter
{
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, CFormatContextDeleter>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, COutputContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CCodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, CFrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, CPacketDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, CSwsContextDeleter>;
// A block from av_malloc.
using BufferPtr = std::unique_ptr<uint8_t, CBufferDeleter>;

// Registers the capture devices and routes FFmpeg's own error messages into the trace log as
// warnings. Safe to call often and from any thread; the work is done once per process.
void Initialise();

// Logs the failure of an FFmpeg call as an Error, "Call to <call> has failed with error <code>"
// followed by FFmpeg's description of the code in parentheses.
void LogCallFailure(const std::string& call, int code);

// FFmpeg's description of an error code.
std::string ErrorText(int code);

// The capture device that the environment variable kTestPatternVariable offers, so that live paths
// can be exercised without a camera. Its value is a libavfilter source graph, or "1" for
// kTestPatternDefaultGraph.
inline constexpr const char* kTestPatternVariable = "KELVORA_TEST_CAPTURE";
inline constexpr const char* kTestPatternName = "Kelvora Test Pattern";
inline constexpr const char* kTestPatternDefaultGraph = "testsrc2=size=160x120:rate=25";

// A capture device: its friendly name and how FFmpeg opens it.
struct CCaptureDevice
{
    std::string name;        // the card name (what the user sees)
    std::string url;         // what avformat_open_input gets ("/dev/video0", a filter graph)
    std::string inputFormat; // "v4l2" or "lavfi"
};

// Whether FFmpeg's codecs may run threads of their own. ThreadSanitizer cannot see the atomics
// inside the uninstrumented FFmpeg libraries (reference counts hand our buffers between their
// threads), so its threads would show as races there; such builds code on the calling thread.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kCodecThreadsAllowed = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kCodecThreadsAllowed = false;
#else
inline constexpr bool kCodecThreadsAllowed = true;
#endif
#else
inline constexpr bool kCodecThreadsAllowed = true;
#endif

// The full-range "J" formats are their plain twin with full-range samples; libswscale wants the
// plain format and the range given separately. fullRangeFormat says whether format was one.
AVPixelFormat PlainFormat(AVPixelFormat format, bool& fullRangeFormat);

// Every video capture device: the V4L2 device nodes with their card names (a camera often has
// several nodes under one name, of which only one captures) followed by the test pattern when the
// environment asks for it. False (logged) when the devices cannot be listed.
bool EnumCaptureDevices(std::vector<CCaptureDevice>& devices);

} // namespace FFmpeg
