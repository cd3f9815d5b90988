/*
 * Provides thread naming and the process id on top of pthreads and getpid.
 */
#include "platform/thread.h"

#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace Platform {

void SetCurrentThreadName(const char* name)
{
    char shortName[16];
    // Linux allows thread names of 16 bytes including the terminator, so longer names are cut to
    // 15 characters.
    std::strncpy(shortName, name, sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}

unsigned GetCurrentProcessId()
{
    return static_cast<unsigned>(::getpid());
}

} // namespace Platform
