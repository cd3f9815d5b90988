// The FFmpeg half of the AVI sink: one libavcodec video encoder chosen by name feeding
// libavformat's AVI muxer. It takes frames in the pipeline's own layout (BGRX, BGR or 8-bit gray,
// rows bottom-up, no row padding), converts them with libswscale into the encoder's pixel format,
// and stamps frame n with n in the stream time base 1 / fps, so the file has one frame per image at
// the nominal rate.
#pragma once

#include "shared/cstring.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

// The pixel layouts the pipeline hands over (pfRGBX, pfRGB and pfGray at 8 bits).
enum class EAviInputLayout
{
    Bgrx,
    Bgr,
    Gray,
};

class CAviSinkEncoder
{
public:
    CAviSinkEncoder();
    // Finishes an open file (as Close does).
    ~CAviSinkEncoder();
    CAviSinkEncoder(const CAviSinkEncoder&) = delete;
    CAviSinkEncoder& operator=(const CAviSinkEncoder&) = delete;

    // The video encoders of this machine that the AVI muxer accepts and that run in software, by
    // encoder name ("ffv1", "mjpeg", "mpeg4", ...), sorted. These are the names Open takes.
    static std::vector<CString> EnumEncoders();

    // Creates fileName (replacing what is there), sets up the encoder and writes the file header.
    // An unknown name logs "Device " + name + " not found"; every failed FFmpeg call is logged with
    // its text and code. On failure nothing stays open and no partial file is left behind.
    bool Open(const CString& fileName, const CString& encoderName, EAviInputLayout layout,
              int width, int height, double framesPerSecond);
    bool IsOpen() const;

    // Encodes one picture (width × height × channels bytes, rows bottom-up) as the next frame and
    // writes what the encoder produced. A picture of another layout or size than the opened one is
    // scaled to the opened size. Returns false when the frame could not be written; after a write
    // failure the remaining frames are dropped without further reports.
    bool WriteFrame(const uint8_t* pixels, EAviInputLayout layout, int width, int height);

    // Drains the encoder and writes the trailer, so that the file is complete even when only a part
    // of the video went through. Harmless when nothing is open. False when a frame since Open or
    // the finishing failed.
    bool Close();
    // Why the file since the last Open is incomplete ("frame 50 was not written: No space left on
    // device"): the first failure, kept after Close until the next Open; empty when none.
    const std::string& GetFailure() const;

    // Frames accepted since Open.
    int64_t GetFrameCount() const;
    // The stream time base: 1 / fps as a rational (100 / 2997 for 29.97 fps).
    AVRational GetTimeBase() const;
    // The pixel format the encoder runs with (an AVPixelFormat value), for diagnostics and tests.
    int GetEncoderPixelFormat() const;

private:
    struct CState;
    std::unique_ptr<CState> m_state;
};
