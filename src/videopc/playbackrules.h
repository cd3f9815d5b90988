// The rules of playback speed and of the "Video Properties" settings, as pure functions so that
// tests can check them without a pipeline.
//
// The bounds keep the program responsive: below 1/16 of the video's speed a 25 fps clip shows a
// frame every 640 ms, and the window sink's frame timer holds the worker (and so a pause) for up to
// one frame period; above 16 the timer period drops under the painting time. A queue of more than
// 256 frames of full HD holds gigabytes; a reduction beyond 2^8 keeps one frame in 256.
#pragma once

#include <cstdint>
#include <string>

namespace VideoPCRules {

inline constexpr double kMinRate = 1.0 / 16.0;
inline constexpr double kMaxRate = 16.0;
inline constexpr double kFasterFactor = 1.4142135623730951;
inline constexpr double kSlowerFactor = 0.7071067811865476;

inline constexpr uint32_t kMaxFrameRateReduction = 8;
inline constexpr uint32_t kMinQueueCapacity = 1;
inline constexpr uint32_t kMaxQueueCapacity = 256;
// Rendering speed: 0 (as fast as frames come) or between these.
inline constexpr double kMinRenderingSpeed = 1.0;
inline constexpr double kMaxRenderingSpeed = 1000.0;

// The rate after one Faster (factor kFasterFactor) or Slower step. A step that would leave
// [kMinRate, kMaxRate] is refused: the rate stays. A result within rounding of a bound is the
// bound, so that steps from 1.0 reach 1/16 and 16 exactly and come back to 1.0.
double StepRate(double rate, double factor);
// Whether a rate chosen directly (the Rate submenu) is inside the bounds.
bool IsValidRate(double rate);

bool IsValidFrameRateReduction(uint32_t n);
bool IsValidQueueCapacity(uint32_t capacity);
bool IsValidRenderingSpeed(double framesPerSecond);

// The frame rate that reaches the sink and the analysis when one frame in 2^n is kept.
double ReducedFrameRate(double framesPerSecond, uint32_t n);

// The status text of the processing rate for a smoothed frame time in seconds: "%.1f fps" of its
// reciprocal, or empty while no frame time exists (0, negative or not finite).
std::string FormatProcessingRate(double frameTimeSeconds);

} // namespace VideoPCRules
