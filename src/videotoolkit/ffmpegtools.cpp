/*
 * Connects the program to FFmpeg's process-wide state. A one-time set-up registers the capture
 * devices and installs a log hook that passes FFmpeg's errors to the trace log. Error codes are
 * turned into text for failure reports, and capture devices are gathered from V4L2 plus an
 * optional test pattern named by the environment. EnumCaptureDevices runs the set-up itself, so
 * that the v4l2 input format can be found.
 */
#include "videotoolkit/ffmpegtools.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/log.h>
}

#include "shared/trace.h"

namespace FFmpeg {
namespace {

// FFmpeg writes its diagnostics through av_log; errors go into the trace log so that a user who
// reads it sees why a file did not open, everything quieter is dropped.
void LogCallback(void* avClass, int level, const char* format, va_list args)
{
    // FFmpeg's levels grow as messages get quieter (AV_LOG_ERROR lies below AV_LOG_WARNING), so
    // only errors, fatal errors and panics pass.
    if (level > AV_LOG_ERROR)
        return;
    char line[1024];
    int prefix = 1;
    // prefix starts at 1 so that the component's prefix is printed before the message; longer
    // messages are cut to the buffer.
    av_log_format_line2(avClass, level, format, args, line, sizeof line, &prefix);
    size_t length = strnlen(line, sizeof line);
    // Trailing line breaks are stripped so that each message makes one trace entry; a message of
    // nothing but line breaks is then dropped.
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        line[--length] = '\0';
    if (length > 0)
        KV_WARNING("FFmpeg: " << line);
}

} // namespace

void Initialise()
{
    static std::once_flag once;
    // call_once makes concurrent first callers wait until the registration and the hook are in
    // place.
    std::call_once(once, [] {
        avdevice_register_all();
        av_log_set_callback(LogCallback);
    });
}

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // A negative return means FFmpeg has no description for the code, so the bare number is shown
    // instead.
    if (av_strerror(code, text, sizeof text) < 0)
        snprintf(text, sizeof text, "Unknown error %d", code);
    return text;
}

void LogCallFailure(const std::string& call, int code)
{
    KV_ERROR("Call to " << call << " has failed with error " << code << " (" << ErrorText(code)
                        << ")");
}

AVPixelFormat PlainFormat(AVPixelFormat format, bool& fullRangeFormat)
{
    // Assumed true so that each J case only returns; the default resets it. For example, YUVJ420P
    // gives YUV420P with true, and NV12 gives NV12 with false.
    fullRangeFormat = true;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        fullRangeFormat = false;
        return format;
    }
}

bool EnumCaptureDevices(std::vector<CCaptureDevice>& devices)
{
    Initialise();
    bool result = true;
    // When FFmpeg has no v4l2 input, no cameras are listed and the result stays true.
    const AVInputFormat* v4l2 = av_find_input_format("v4l2");
    if (v4l2) {
        AVDeviceInfoList* list = nullptr;
        const int count = avdevice_list_input_sources(v4l2, nullptr, nullptr, &list);
        // No /dev/video* at all is not a failure, just an empty list.
        if (count < 0 && count != AVERROR(ENOENT)) {
            LogCallFailure("avdevice_list_input_sources(v4l2, NULL, NULL, &list)", count);
            result = false;
        }
        for (int i = 0; list && i < list->nb_devices; ++i) {
            const AVDeviceInfo* info = list->devices[i];
            if (!info || !info->device_name)
                continue;
            // The description (the card name) is used when it is not empty; otherwise the node
            // path such as /dev/video0 serves as the name.
            std::string name = info->device_description && *info->device_description
                                   ? info->device_description
                                   : info->device_name;
            devices.push_back({std::move(name), info->device_name, "v4l2"});
        }
        avdevice_free_list_devices(&list);
    }
    // The test pattern comes after any cameras and is added even when listing failed. The value
    // "1" selects the default graph, and any other value is used as the graph itself.
    if (const char* graph = getenv(kTestPatternVariable); graph && *graph) {
        devices.push_back({kTestPatternName,
                           strcmp(graph, "1") == 0 ? kTestPatternDefaultGraph : graph, "lavfi"});
    }
    return result;
}

} // namespace FFmpeg
