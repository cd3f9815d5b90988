// The high-resolution performance counter: a monotonic clock in nanoseconds.
#pragma once

#include <cstdint>

namespace Platform {

// Counts per second of QueryPerformanceCounter (never 0 on this platform).
int64_t QueryPerformanceFrequency();
int64_t QueryPerformanceCounter();

// Current UTC time as a Win32 FILETIME: 100-ns units since 1601-01-01.
uint64_t GetSystemTimeAsFileTime();

} // namespace Platform
