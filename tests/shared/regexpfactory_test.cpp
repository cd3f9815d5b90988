/*
 * Checks CreateRegExp against the trace log: a valid pattern must compile and match with nothing
 * reported, while each invalid one must give null and exactly one error report carrying the
 * pattern and the compiler's message.
 */
#include "shared/regiface.h"
#include "shared/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LoggedLine
{
    uint32_t type;
    std::string text;
};

class RegExpFactory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CTraceLog::GetInstance();
        // m_lines is the observer context that Observe casts back, so TearDown must clear the
        // observer before the vector is destroyed.
        CTraceLog::SetObserver(&Observe, &m_lines);
    }
    void TearDown() override { CTraceLog::SetObserver(nullptr, nullptr); }

    static void Observe(void* context, uint32_t type, const char* text, const char*, int)
    {
        static_cast<std::vector<LoggedLine>*>(context)->push_back({type, text});
    }

    std::vector<LoggedLine> m_lines;
};

TEST_F(RegExpFactory, GoodPatternGivesACompiledObjectSilently)
{
    CRegExpPtr re = CreateRegExp("sony.*xcd-x710cr", rfIgnoreCase | rfDotAll);
    ASSERT_NE(re, nullptr);
    EXPECT_TRUE(re->IsOK());
    EXPECT_TRUE(re->Match("Sony XCD-X710CR"));
    EXPECT_TRUE(m_lines.empty());
}

TEST_F(RegExpFactory, BadPatternIsLoggedOnceAndGivesNull)
{
    struct Case
    {
        const char* pattern;
        const char* line;
    } cases[] = {
        {"(dv:", "Spatne zadany regularni vyraz '(dv:': Unmatched ()."},
        {"[[:colour:]]", "Spatne zadany regularni vyraz '[[:colour:]]': Unknown POSIX class name."},
        {"a**", "Spatne zadany regularni vyraz 'a**': Nested *?+."},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that the size check counts only this pattern's reports.
        m_lines.clear();
        EXPECT_EQ(CreateRegExp(c.pattern, rfIgnoreCase | rfDotAll), nullptr) << c.pattern;
        ASSERT_EQ(m_lines.size(), 1u) << c.pattern;
        EXPECT_EQ(m_lines[0].type, mtError);
        EXPECT_EQ(m_lines[0].text, c.line);
    }
}

} // namespace
