// What several benchmarks need around the programs they measure: running a program of the build
// folder (or any program) as a child, and processor time.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace BenchSupport {

inline double Seconds(const timeval& user, const timeval& system)
{
    return double(user.tv_sec + system.tv_sec) + double(user.tv_usec + system.tv_usec) * 1e-6;
}

// Processor time of this whole process (every thread, FFmpeg's included) in seconds: work per
// processor second stays comparable when other programs share the machine, which work per second
// of real time does not.
inline double ProcessCpuSeconds()
{
    struct rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime, usage.ru_stime);
}

// Runs a program of the build folder (or, named with a leading "/", that one) with its standard
// output discarded, and waits for it: whether it exited with 0, and its peak memory in KiB and
// its processor time when asked for.
inline bool RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     long* peakKiB = nullptr, double* cpuSeconds = nullptr)
{
    const std::string path =
        program.front() == '/' ? program : Platform::GetProgramFolder() + program;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    if (::wait4(child, &status, 0, &usage) != child)
        return false;
    if (peakKiB)
        *peakKiB = usage.ru_maxrss;
    if (cpuSeconds)
        *cpuSeconds = Seconds(usage.ru_utime, usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace BenchSupport
