/*
 * Represents a process by a pidfd stored as the waitable's descriptor m_fd; the pidfd turns
 * readable once the process ends. Start launches a program with posix_spawn and marks it as a
 * child. Open attaches to any existing pid, but only for waiting. HasEnded polls the pidfd without
 * blocking. WaitForExitCode first waits through the waitable and then collects the child with
 * waitpid, and m_reaped stops any later reap of that pid.
 */
#include "platform/process.h"

#include <cerrno>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Platform {

namespace {

int OpenPidFd(pid_t pid)
{
    // Non-positive ids are refused here with ESRCH before any system call.
    if (pid <= 0) {
        errno = ESRCH;
        return -1;
    }
    // pidfd_open is called through syscall, and its -1 and errno pass straight to the caller.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

CProcess::CProcess(pid_t pid, int pidfd, bool child) : m_pid(pid), m_child(child)
{
    m_fd = pidfd;
}

CProcess::~CProcess()
{
    // A child that has already ended is collected so that it leaves no zombie behind; one that
    // still runs goes on (the trace server outlives its starter's handle on purpose).
    if (m_child && !m_reaped && HasEnded()) {
        // WNOHANG keeps the destructor from ever blocking. HasEnded has already shown that the
        // child is finished.
        int status = 0;
        ::waitpid(m_pid, &status, WNOHANG);
    }
}

std::unique_ptr<CProcess> CProcess::Start(const std::string& program,
                                          const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    // The argv pointers refer to the caller's strings, which stay alive for the whole posix_spawn
    // call. argv[0] is the program path.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int r = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns its error number rather than setting errno, so it is copied into errno.
    if (r != 0) {
        errno = r;
        return nullptr;
    }
    int fd = OpenPidFd(pid);
    if (fd < 0) {
        // errno is saved because waitpid may overwrite it before the caller reads it.
        int error = errno;
        ::waitpid(pid, nullptr, WNOHANG);
        errno = error;
        return nullptr;
    }
    return std::unique_ptr<CProcess>(new CProcess(pid, fd, true));
}

std::unique_ptr<CProcess> CProcess::Open(pid_t pid)
{
    int fd = OpenPidFd(pid);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<CProcess>(new CProcess(pid, fd, false));
}

bool CProcess::HasEnded() const
{
    if (m_reaped)
        return true;
    pollfd p{m_fd, POLLIN, 0};
    int r;
    do {
        // A zero timeout makes this a snapshot. A readable pidfd means the process has ended, and
        // an interrupted poll is retried.
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

int CProcess::WaitForExitCode(int timeoutMs)
{
    // Only this process's own unreaped children can be collected by waitpid.
    if (!m_child || m_reaped)
        return -1;
    if (!Wait(timeoutMs))
        return -1;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != m_pid)
        return -1;
    m_reaped = true;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Example: a child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace Platform
