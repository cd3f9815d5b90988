#include "shared/regexp.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs body on a new thread with the given stack size and waits for it.
void RunWithStack(size_t stackSize, void (*body)())
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)> attributesGuard(&attributes,
                                                                              pthread_attr_destroy);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackSize), 0);
    pthread_t thread;
    auto start = [](void* argument) -> void* {
        pthread_setname_np(pthread_self(), "regexp-stack");
        reinterpret_cast<void (*)()>(argument)();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, start, reinterpret_cast<void*>(body)), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer keeps about 800 KiB of its own state on every thread's stack.
constexpr size_t kSanitizerStack = 1024 * 1024;
#else
constexpr size_t kSanitizerStack = 0;
#endif

// On a thread whose stack is far smaller than the recursion bound needs, deep matching and deep
// nesting end in reStackOverflow rather than a crash.
TEST(RegExpThreads, SmallThreadStackGivesStackOverflow)
{
    RunWithStack(kSanitizerStack + 512 * 1024, [] {
        CRegExpPtr re(new CRegExp);
        ASSERT_TRUE(re->Compile("(?:ab)*c", 0));
        EXPECT_TRUE(re->Match("ababc"));
        // Within the depth bound, but more than this stack holds.
        std::string text;
        for (int i = 0; i < CRegExp::kMaxMatchDepth - 1000; ++i)
            text += "ab";
        EXPECT_FALSE(re->Match(text + "c"));
        EXPECT_EQ(re->GetError(), reStackOverflow);

        ASSERT_TRUE(re->Compile("(a|b)+$", 0));
        EXPECT_FALSE(re->Match(std::string(9000, 'a')));
        EXPECT_EQ(re->GetError(), reStackOverflow);
        EXPECT_TRUE(re->Match("abab"));

        std::string nested;
        for (int i = 0; i < CRegExp::kMaxNestingDepth - 10; ++i)
            nested = "(?=" + nested + ")";
        if (!re->Compile(nested.c_str(), 0)) {
            EXPECT_EQ(re->GetError(), reStackOverflow);
        } else {
            EXPECT_TRUE(re->Match("x") || re->GetError() == reStackOverflow);
        }
    });
}

// Objects share no state: threads that each compile and match their own never disturb another.
TEST(RegExpThreads, IndependentObjectsOnManyThreads)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &failures] {
            pthread_setname_np(pthread_self(), "regexp-worker");
            const std::string patterns[] = {"..+:", "sony.*xcd-x710cr", "(\\w+)@(\\w+)", "^a|b$"};
            const std::string texts[] = {"dv:Sony XCD-X710CR", "name@host", "c:", "ab"};
            for (int round = 0; round < 300; ++round) {
                CRegExpPtr re(new CRegExp);
                const std::string& pattern = patterns[(t + round) % 4];
                if (!re->Compile(pattern.c_str(), rfIgnoreCase | rfDotAll)) {
                    ++failures;
                    continue;
                }
                for (const std::string& text : texts) {
                    const bool matched = re->Match(text);
                    CRegExpPtr fresh(new CRegExp);
                    fresh->Compile(pattern.c_str(), rfIgnoreCase | rfDotAll);
                    if (fresh->Match(text) != matched || !re->IsOK())
                        ++failures;
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
