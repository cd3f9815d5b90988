/*
 * Writes the text to standard error, resuming after partial writes and stopping at the first
 * failed write.
 */
#include "platform/debugoutput.h"

#include <cstring>
#include <unistd.h>

extern "C" void OutputDebugStringA(const char* text)
{
    if (!text)
        return;
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}
