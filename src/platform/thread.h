// Thread helpers.
#pragma once

namespace Platform {

// Names the calling thread for debuggers and traces (at most 15 characters are kept).
void SetCurrentThreadName(const char* name);

// Id of the calling process.
unsigned GetCurrentProcessId();

} // namespace Platform
