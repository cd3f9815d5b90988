/*
 * Provides a monotonic counter in nanoseconds from steady_clock with a fixed frequency of 10^9,
 * plus the current UTC time in Win32 FILETIME units taken from system_clock.
 */
#include "platform/perfcounter.h"

#include <chrono>

namespace Platform {

int64_t QueryPerformanceFrequency()
{
    return 1000000000;
}

int64_t QueryPerformanceCounter()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t GetSystemTimeAsFileTime()
{
    // Seconds between 1601-01-01 and 1970-01-01.
    constexpr uint64_t kEpochDifference = 11644473600ULL;
    auto sinceUnix = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Nanoseconds divided by 100 give 100-ns ticks. The epoch gap adds 11,644,473,600 s × 10^7
    // ticks, so the Unix epoch itself maps to 116,444,736,000,000,000.
    return kEpochDifference * 10000000ULL + static_cast<uint64_t>(sinceUnix) / 100;
}

} // namespace Platform
