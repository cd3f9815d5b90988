// Test videos made with libavcodec, whose every frame carries its own number as a readable pattern,
// and helpers that read the pattern back from the images the pipeline delivers.
//
// The picture (top-down, as a viewer sees it): a red band along the top, a blue band along the
// bottom, mid-gray elsewhere, and across the middle a row of kNumberBits cells, white for a set bit
// of the frame number (most significant bit on the left), black for a clear one. Cells are large,
// so the number survives lossy compression.
#pragma once

#include "support/tracecapture.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "videotoolkit/videotoolkitaux.h"

namespace TestVideo {

inline constexpr int kNumberBits = 10;

struct CVideoParams
{
    std::string encoder = "mpeg4"; // libavcodec encoder name: "mpeg4", "mjpeg", "libx264", ...
    std::string container = "avi"; // libavformat muxer name: "avi", "matroska", "mp4"
    int width = 160;
    int height = 120;
    int frames = 30;
    AVRational frameRate{25, 1};
    // When not empty: the timestamp of every frame in milliseconds (a variable frame rate).
    std::vector<int64_t> timestampsMs;
    int keyframeInterval = 12;
    int maxBFrames = 0;
    // The encoder's pixel format; AV_PIX_FMT_NONE: 4:2:0 (full range for "mjpeg").
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
};

// Whether libavcodec has this encoder.
bool HasEncoder(const char* name);

// Writes the video; false (with a message on stderr) when it cannot.
bool Write(const std::string& path, const CVideoParams& params);

// Writes a short WAV file: a container with an audio stream and nothing else.
bool WriteAudioOnly(const std::string& path);

// Draws the pattern of frame number into a top-down RGB24 picture.
void DrawPattern(uint8_t* rgb, int width, int height, int stride, int number);

// Reads the pattern from a delivered image: bottom-up rows, pixels as B, G, R [, X] or gray.
// ReadNumber gives -1 when the cells are not clearly black or white.
int ReadNumber(const uint8_t* data, int width, int height, int channels);
// True when the red band is at the top of the picture and the blue band at the bottom (with gray
// images: the brighter band at the top), which proves rows and channels are in bitmap order.
bool HasBitmapOrientation(const uint8_t* data, int width, int height, int channels);

// A unique path in the temporary folder (not created).
std::string TempPath(const std::string& suffix);

using ::CTraceCapture;

// A sample queue for tests: records what it receives (read back from the pattern at once) and can
// hold the producer in Push, as a full keep-all-frames queue does.
class CRecordingQueue final : public CVideoToolkitAux::CSampleQueue
{
public:
    struct CSample
    {
        uint32_t frameNumber;
        int patternNumber; // what the picture says, -1 when unreadable
        bool bitmapOrientation;
        uint32_t width;
        uint32_t height;
        CVideoToolkitInterface::CImageFormat format;
    };

    bool Push(CVideoToolkitInterface::CImage* image, uint32_t frameNumber) override;
    bool Pop(CVideoToolkitInterface::CImage*& image, uint32_t& frameNumber) override;
    WaitResult WaitUntilEmpty() override { return WaitResult::Empty; }

    std::vector<CSample> GetSamples();
    size_t GetCount();
    void Clear();
    // Waits until at least count samples arrived; false after a (generous) time limit, so that a
    // fault fails the test instead of hanging it.
    bool WaitForCount(size_t count, int timeoutMs = 20000);

    // With a limit, a Push that finds limit samples already recorded records its sample and then
    // waits until the limit is raised or removed.
    void SetPushLimit(size_t limit);
    void RemovePushLimit();
    // Whether a Push is waiting now.
    bool IsPushBlocked();
    bool WaitUntilPushBlocked(int timeoutMs = 20000);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<CSample> m_samples; // guarded by m_lock
    size_t m_limit = SIZE_MAX;      // guarded by m_lock
    bool m_pushBlocked = false;     // guarded by m_lock
};

} // namespace TestVideo
