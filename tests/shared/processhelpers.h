// Small helpers for tests that need a second process or want to see debug output.
#pragma once

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestHelpers {

// Runs body in a forked child that ends with body's result as its exit code (without running
// destructors or atexit handlers of the parent's objects).
inline pid_t Fork(const std::function<int()>& body)
{
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    return pid;
}

// The exit code of a forked child (128 + signal when killed).
inline int Join(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A one-byte signal between processes.
class CPipe
{
public:
    CPipe()
    {
        if (::pipe(m_fds) != 0)
            m_fds[0] = m_fds[1] = -1;
    }
    ~CPipe()
    {
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    void Signal(char c = '1') const { (void)!::write(m_fds[1], &c, 1); }
    // The byte received, or 0 when the other side closed.
    char Await() const
    {
        char c = 0;
        return ::read(m_fds[0], &c, 1) == 1 ? c : 0;
    }
    int ReadFd() const { return m_fds[0]; }
    int WriteFd() const { return m_fds[1]; }

private:
    int m_fds[2];
};

// Captures what is written to standard error while it lives (debug output goes there).
class CStderrCapture
{
public:
    CStderrCapture()
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        if (::pipe2(m_pipe, O_NONBLOCK) == 0)
            ::dup2(m_pipe[1], STDERR_FILENO);
    }
    ~CStderrCapture()
    {
        Restore();
        ::close(m_pipe[0]);
    }
    void Restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        ::close(m_pipe[1]);
        m_saved = -1;
    }
    std::string Text()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_pipe[0], buffer, sizeof buffer)) > 0)
            m_text.append(buffer, static_cast<size_t>(n));
        return m_text;
    }

private:
    int m_saved = -1;
    int m_pipe[2] = {-1, -1};
    std::string m_text;
};

// A name no other test process uses.
inline std::string UniqueName(const std::string& base)
{
    static int counter = 0;
    return base + " " + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// Removes the shared-memory names that this process's tests made (UniqueName) and that forked or
// killed children left behind. Product code never forks, so it never leaves such names.
inline void RemoveLeftoverSharedObjects()
{
    const std::string prefix = "kelvora-" + std::to_string(::getuid()) + "-";
    const std::string tag = " " + std::to_string(::getpid()) + "-";
    if (DIR* dir = ::opendir("/dev/shm")) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name.rfind(prefix, 0) == 0 && name.find(tag) != std::string::npos)
                ::shm_unlink(("/" + name).c_str());
        }
        ::closedir(dir);
    }
}

} // namespace TestHelpers
