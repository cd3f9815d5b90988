/*
 * Implements the playback-rate and settings rules declared in the header as stateless functions
 * over plain numbers.
 */
#include "videopc/playbackrules.h"

#include <cmath>
#include <cstdio>

namespace VideoPCRules {

namespace {

// Relative slack for the rounding of repeated multiplications by sqrt(2).
constexpr double kSlack = 1e-9;

} // namespace

double StepRate(double rate, double factor)
{
    // A rate that is not finite or not positive is stepped from 1.0 instead, and is also what a
    // refused step returns.
    if (!std::isfinite(rate) || rate <= 0.0)
        rate = 1.0;
    double next = rate * factor;
    // Eight Faster steps from 1.0 multiply by sqrt(2) eight times, giving 16 only up to rounding;
    // snapping within 16 × 1e-9 makes it exactly kMaxRate, so IsValidRate accepts it and the way
    // back ends at exactly 1.0.
    if (std::fabs(next - kMaxRate) <= kMaxRate * kSlack)
        next = kMaxRate;
    else if (std::fabs(next - kMinRate) <= kMinRate * kSlack)
        next = kMinRate;
    else if (std::fabs(next - 1.0) <= kSlack)
        next = 1.0;
    return IsValidRate(next) ? next : rate;
}

bool IsValidRate(double rate)
{
    return std::isfinite(rate) && rate >= kMinRate && rate <= kMaxRate;
}

bool IsValidFrameRateReduction(uint32_t n)
{
    return n <= kMaxFrameRateReduction;
}

bool IsValidQueueCapacity(uint32_t capacity)
{
    return capacity >= kMinQueueCapacity && capacity <= kMaxQueueCapacity;
}

bool IsValidRenderingSpeed(double framesPerSecond)
{
    return framesPerSecond == 0.0 ||
           (framesPerSecond >= kMinRenderingSpeed && framesPerSecond <= kMaxRenderingSpeed);
}

double ReducedFrameRate(double framesPerSecond, uint32_t n)
{
    // The source keeps at most one frame in 2^62.
    return std::ldexp(framesPerSecond, -int(n < 62 ? n : 62));
}

std::string FormatProcessingRate(double frameTimeSeconds)
{
    if (!std::isfinite(frameTimeSeconds) || frameTimeSeconds <= 0.0)
        return {};
    char text[64];
    // A frame time of 0.04 s gives "25.0 fps".
    std::snprintf(text, sizeof text, "%.1f fps", 1.0 / frameTimeSeconds);
    return text;
}

} // namespace VideoPCRules
