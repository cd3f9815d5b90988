/*
 * Checks Platform::CProcess: starting programs with an argument list, collecting exit codes and
 * watching another process's end. Start returns null when the program can't start, and a process
 * killed by a signal reports 128 plus the signal number. Open attaches to a running process by pid
 * and can be passed to WaitForAny. Only the process that started the child can collect its exit
 * code.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace Platform;

TEST(Process, StartsAndCollectsExitCodes)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int exitCode;
    };
    const Case cases[] = {
        {{"-c", "exit 0"}, 0},
        {{"-c", "exit 3"}, 3},
        {{"-c", "kill -TERM $$"}, 128 + SIGTERM},
        {{"-c", "test \"$1\" = 'a \"quoted\" arg'", "sh", "a \"quoted\" arg"}, 0},
    };
    for (const Case& c : cases) {
        auto process = CProcess::Start("/bin/sh", c.arguments);
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(process->WaitForExitCode(), c.exitCode) << c.arguments[1];
        EXPECT_TRUE(process->HasEnded());
    }
    errno = 0;
    // A program that fails to start gives null and sets errno.
    EXPECT_EQ(CProcess::Start("/nonexistent/program", {}), nullptr);
    EXPECT_NE(errno, 0);
}

TEST(Process, WaitsForTheEndOfAnotherProcess)
{
    auto sleeper = CProcess::Start("/bin/sleep", {"30"});
    ASSERT_NE(sleeper, nullptr);
    auto watcher = CProcess::Open(sleeper->Pid());
    ASSERT_NE(watcher, nullptr);
    CEvent never(EventReset::Manual);
    // The never-set event at index 0 makes the result show which object woke the wait: 1 means the
    // watched process ended.
    EXPECT_EQ(WaitForAny({&never, watcher.get()}, 20), kWaitTimeout);
    EXPECT_FALSE(watcher->HasEnded());
    ::kill(sleeper->Pid(), SIGKILL);
    EXPECT_EQ(WaitForAny({&never, watcher.get()}, 10000), 1);
    EXPECT_TRUE(watcher->HasEnded());
    // The watcher can't collect the exit code and gets -1, while the starter still receives 128 +
    // SIGKILL.
    EXPECT_EQ(watcher->WaitForExitCode(0), -1) << "only the starter collects the exit code";
    EXPECT_EQ(sleeper->WaitForExitCode(), 128 + SIGKILL);

    // Pid 0 and negative pids are rejected.
    EXPECT_EQ(CProcess::Open(0), nullptr);
    EXPECT_EQ(CProcess::Open(-5), nullptr);
}
