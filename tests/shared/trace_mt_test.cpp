/*
 * Stresses CTraceLog from eight threads writing two-line messages through KV_INFO into a file-mode
 * trace. It then reads the file back and parses each message line into thread, message number and
 * part, tracking for each thread the next expected number and keeping a set of every text seen.
 */
#include "shared/trace.h"

#include "tracetesthelpers.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace TestHelpers;

// Eight threads report at once: every message arrives whole, none is lost or mixed with another,
// and the lines of one message stay together.
TEST(TraceLogThreads, EightThreadsLoseAndInterleaveNothing)
{
    CConnectedTrace trace("threads", TraceMode::File);
    constexpr int kThreads = 8;
    constexpr int kMessages = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i)
                KV_INFO("thread " << t << " message " << i << " first\nthread " << t << " message "
                                  << i << " second");
        });
    for (std::thread& thread : threads)
        thread.join();

    auto lines = trace.Lines();
    std::set<std::string> seen;
    std::vector<int> next(kThreads, 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        auto fields = SplitTabs(lines[i]);
        ASSERT_EQ(fields.size(), 9u) << lines[i];
        const std::string& text = fields[8];
        // Lines from the trace itself, such as the connection error, are skipped.
        if (text.rfind("thread ", 0) != 0)
            continue;
        int t = -1, m = -1;
        char part[16] = {};
        // %15s leaves room for the terminator in the 16-byte part buffer.
        ASSERT_EQ(std::sscanf(text.c_str(), "thread %d message %d %15s", &t, &m, part), 3) << text;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        if (std::string(part) == "first") {
            EXPECT_EQ(m, next[t]) << "each thread's messages keep their order";
            next[t] = m + 1;
            ASSERT_LT(i + 1, lines.size());
            EXPECT_EQ(SplitTabs(lines[i + 1])[8],
                      "thread " + std::to_string(t) + " message " + std::to_string(m) + " second")
                << "the second line follows its first at once";
        }
        EXPECT_TRUE(seen.insert(text).second) << "duplicate " << text;
    }
    // 8 threads times 300 messages times 2 lines must give 4800 distinct texts.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kMessages * 2));
}
