// The platform's debug-output call. Other modules call it through their PLT, so the trace log can
// replace it there and capture the program's own debug output.
#pragma once

extern "C" {
// Writes the text unchanged to standard error.
void OutputDebugStringA(const char* text);
}
