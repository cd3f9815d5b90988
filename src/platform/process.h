// Other processes: starting a program, and waiting for the end of any process by its id. A
// CProcess is a waitable object (a pidfd) that becomes signalled when the process has ended, so it
// can take part in WaitForAny.
#pragma once

#include "platform/kernelobjects.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

class CProcess final : public CWaitable
{
public:
    // Starts program (a path) with the arguments argv[1...]; nullptr when it could not be
    // started (errno is set). The new process inherits the environment and the standard streams.
    static std::unique_ptr<CProcess> Start(const std::string& program,
                                           const std::vector<std::string>& arguments);
    // Opens a running process for waiting only; nullptr when there is none (errno is set).
    static std::unique_ptr<CProcess> Open(pid_t pid);

    ~CProcess() override;

    pid_t Pid() const { return m_pid; }
    // True once the process has ended (stays true).
    bool HasEnded() const;
    bool TryAcquire() override { return HasEnded(); }

    // For a process started here: waits up to the time limit for its end and collects it. The exit
    // code, or 128 + signal number for a killed process; -1 on time-out or for a foreign process.
    int WaitForExitCode(int timeoutMs = kInfinite);

private:
    CProcess(pid_t pid, int pidfd, bool child);

    pid_t m_pid;
    bool m_child;
    bool m_reaped = false;
};

} // namespace Platform
