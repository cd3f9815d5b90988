#include "shared/regexp.h"

#include <gtest/gtest.h>

// libstdc++'s <regex>, the peer of the comparison test, draws false -Wmaybe-uninitialized
// reports from GCC 12 in sanitizer builds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include <clocale>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kDeviceFlags = rfIgnoreCase | rfDotAll; // what the video source passes

CRegExpPtr Compiled(const char* pattern, uint32_t flags)
{
    CRegExpPtr re(new CRegExp);
    EXPECT_TRUE(re->Compile(pattern, flags)) << pattern << ": " << re->GetErrorText();
    return re;
}

std::string Repeat(const std::string& part, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += part;
    return result;
}

// Group spans as offsets into text: start, end per group; -1 for a group that took no part.
std::vector<int> Spans(const CRegExp& re, const std::string& text)
{
    std::vector<int> spans;
    for (int group = 0; group < re.GetGroupCount(); ++group) {
        const char* start = re.GetGroupStart(group);
        const char* end = re.GetGroupEnd(group);
        spans.push_back(start ? static_cast<int>(start - text.data()) : -1);
        spans.push_back(end ? static_cast<int>(end - text.data()) : -1);
    }
    return spans;
}

struct MatchCase
{
    const char* pattern;
    uint32_t flags;
    std::string text;
    uint32_t start;
    std::vector<int> spans; // empty: no match
};

void RunMatchCases(const std::vector<MatchCase>& cases)
{
    for (const MatchCase& c : cases) {
        CRegExpPtr re = Compiled(c.pattern, c.flags);
        const bool matched = re->Match(c.text, c.start);
        EXPECT_EQ(re->GetError(), reNoError) << c.pattern;
        EXPECT_EQ(matched, !c.spans.empty()) << c.pattern << " on '" << c.text << "'";
        if (matched && !c.spans.empty()) {
            EXPECT_EQ(Spans(*re, c.text), c.spans) << c.pattern << " on '" << c.text << "'";
        }
    }
}

TEST(RegExp, DevicePatterns)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"..+:", "dv:Sony XCD-X710CR", true},
        {"..+:", "http://host/video.avi", true},
        {"..+:", "C:\\video\\hand.avi", false},
        {"..+:", ":", false},
        {"..+:", "a:", false},
        {"..+:", "ab:", true},
        {"..+:", "\n\n:", true}, // "." takes line ends too
        {"..+:", "/home/user/hand.avi", false},
        {"sony.*xcd-x710cr", "SONY XCD-X710CR", true},
        {"sony.*xcd-x710cr", "Sony Corp. FireWire camera XCD-X710CR v1.2", true},
        {"sony.*xcd-x710cr", "sony\r\nxcd-x710cr", true},
        {"sony.*xcd-x710cr", "XCD-X710CR by Sony", false},
        {"sony.*xcd-x710cr", "Sony XCD-X710", false},
    };
    for (const Case& c : cases) {
        CRegExpPtr re = Compiled(c.pattern, kDeviceFlags);
        EXPECT_EQ(re->Match(c.text), c.matches) << c.pattern << " on " << c.text;
        EXPECT_TRUE(re->IsOK());
    }
}

TEST(RegExp, RepetitionGreedyLazyAndAlternationOrder)
{
    RunMatchCases({
        // Greedy takes the most, lazy the least, both backtrack as needed.
        {"a.*b", 0, "aXbYb", 0, {0, 5}},
        {"a.*?b", 0, "aXbYb", 0, {0, 3}},
        {"a.+?b", 0, "abXb", 0, {0, 4}},
        {"(a+)(a*)", 0, "aaa", 0, {0, 3, 0, 3, 3, 3}},
        {"(a+?)(a*)", 0, "aaa", 0, {0, 3, 0, 1, 1, 3}},
        {"(a*?)(a?)$", 0, "aaa", 0, {0, 3, 0, 2, 2, 3}},
        {"(a?"
         "?)a",
         0,
         "aa",
         0,
         {0, 1, 0, 0}},
        {"(a?)a", 0, "aa", 0, {0, 2, 0, 1}},
        // Repeated groups: greedy and lazy loops, last iteration captured.
        {"(ab)*c", 0, "ababc", 0, {0, 5, 2, 4}},
        {"(ab)*?(ab)c", 0, "ababc", 0, {0, 5, 0, 2, 2, 4}},
        {"(ab)+?", 0, "ababc", 0, {0, 2, 0, 2}},
        {"(ab)+", 0, "ababc", 0, {0, 4, 2, 4}},
        {"(\\w)+", 0, "abc", 0, {0, 3, 2, 3}},
        {"(?:(a)|b)+", 0, "ab", 0, {0, 2, 0, 1}},
        // The first alternative that leads to a match wins, not the longest.
        {"a|ab", 0, "ab", 0, {0, 1}},
        {"ab|a", 0, "ab", 0, {0, 2}},
        {"(a|ab)c", 0, "abc", 0, {0, 3, 0, 2}},
        {"(a|ab)(c|bcd)", 0, "abcd", 0, {0, 4, 0, 1, 1, 4}},
        {"x(|y)z", 0, "xz", 0, {0, 2, 1, 1}},
        // The leftmost start wins over a longer match further on.
        {"b+|a+b", 0, "xaab", 0, {1, 4}},
        // A literal run leaves its last character to the quantifier.
        {"abc*", 0, "ab", 0, {0, 2}},
        {"abc+", 0, "abccc", 0, {0, 5}},
        {"ab?c", 0, "ac", 0, {0, 2}},
        {"a{2}", 0, "aa{2}", 0, {1, 5}}, // braces are ordinary characters
    });
}

TEST(RegExp, GroupsThatTookNoPartStayNull)
{
    RunMatchCases({
        {"(a)b|ac", 0, "ac", 0, {0, 2, -1, -1}},
        {"(a)x|(a)y", 0, "ay", 0, {0, 2, -1, -1, 0, 1}},
        {"(x)?y", 0, "y", 0, {0, 1, -1, -1}},
        {"(x)*y", 0, "y", 0, {0, 1, -1, -1}},
        {"((a)|b)+", 0, "b", 0, {0, 1, 0, 1, -1, -1}},
        // Captures made inside a look-around that the match then discarded.
        {"(?=(a))b|a", 0, "a", 0, {0, 1, -1, -1}},
        {"(?!(a)b)\\w", 0, "abc", 0, {1, 2, -1, -1}},
        {"(?<=(b))x|a", 0, "ba", 0, {1, 2, -1, -1}},
        // ... and kept when the match used it.
        {"(?=(a))a", 0, "a", 0, {0, 1, 0, 1}},
        {"(?<=(a)(b))c", 0, "abc", 0, {2, 3, 0, 1, 1, 2}},
    });
    // A failed match leaves every group null, also after an earlier success.
    CRegExpPtr re = Compiled("(a)(b)?", 0);
    ASSERT_TRUE(re->Match("ab"));
    EXPECT_FALSE(re->Match("xyz"));
    for (int group = 0; group < re->GetGroupCount(); ++group)
        EXPECT_EQ(re->GetGroupStart(group), nullptr);
    EXPECT_EQ(re->GetGroupStart(3), nullptr);
    EXPECT_EQ(re->GetGroupEnd(-1), nullptr);
}

TEST(RegExp, LineStartAndEnd)
{
    constexpr uint32_t ml = rfMultiLine, lf = rfLineEndLF, cr = rfLineEndCR, crlf = rfLineEndCRLF,
                       nul = rfLineEndNUL;
    using namespace std::string_literals;
    RunMatchCases({
        // "$" without multi-line: end of text, or before one final line end.
        {"abc$", 0, "xabc", 0, {1, 4}},
        {"abc$", lf, "abc\n", 0, {0, 3}},
        {"abc$", 0, "abc\n", 0, {}},
        {"abc$", crlf, "abc\r\n", 0, {0, 3}},
        {"abc$", lf, "abc\r\n", 0, {}},
        {"abc$", cr, "abc\r", 0, {0, 3}},
        {"abc$", nul, "abc\0"s, 0, {0, 3}},
        {"abc$", lf, "abc\nx", 0, {}},
        {"abc$", lf, "abc\n\n", 0, {}},
        {"abc$", lf | crlf, "abc\r\nx", 0, {}},
        {"abc\\Z", lf, "abc\n", 0, {0, 3}},
        {"abc\\z", lf, "abc\n", 0, {}},
        {"abc\\z", lf, "xabc", 0, {1, 4}},
        // "^" without multi-line is the start of the text, and anchors the search.
        {"^abc", ml | lf, "x\nabc", 0, {2, 5}},
        {"^abc", lf, "x\nabc", 0, {}},
        {"^abc", lf, "x\nabc", 2, {}},
        {"\\Aabc", ml | lf, "x\nabc", 0, {}},
        {"^abc", 0, "abc", 0, {0, 3}},
        // Multi-line: each line-end flag makes its own line ends.
        {"^b", ml | cr, "a\rb", 0, {2, 3}},
        {"^b", ml | lf, "a\rb", 0, {}},
        {"^b", ml | nul, "a\0b"s, 0, {2, 3}},
        {"^b", ml | crlf, "a\r\nb", 0, {3, 4}},
        {"^b", ml | crlf, "a\rb", 0, {}},
        {"^\\nb", ml | crlf, "a\r\nb", 0, {}}, // between CR and LF is no line start
        {"a$", ml | lf, "a\nb", 0, {0, 1}},
        {"a$", ml | crlf, "a\r\nb", 0, {0, 1}},
        {"a$", ml | crlf, "a\rb", 0, {}},
        {"a$", ml, "a\nb", 0, {}},
        {"^$", ml | lf, "a\n\nb", 0, {2, 2}},
        {"b$", ml | lf, "ab", 0, {1, 2}},
        // "." stops at line ends unless rfDotAll.
        {"a.c", lf, "a\nc", 0, {}},
        {"a.c", lf | rfDotAll, "a\nc", 0, {0, 3}},
        {"a.c", 0, "a\nc", 0, {0, 3}},
        {"a.c", crlf, "a\rc", 0, {0, 3}},
        {"a.*", lf, "abc\ndef", 0, {0, 3}},
        {"a.*", crlf, "abc\r\ndef", 0, {0, 3}},
        {"a.+?$", ml | lf, "abc\ndef", 0, {0, 3}},
    });
}

TEST(RegExp, WordBoundariesSetsClassesAndEscapes)
{
    using namespace std::string_literals;
    RunMatchCases({
        {"\\bcat\\b", 0, "concat cat", 0, {7, 10}},
        {"\\Bcat", 0, "cat concat", 0, {7, 10}},
        {"\\b", 0, "  x", 0, {2, 2}},
        {"[[:alpha:]]+", 0, "12ab3", 0, {2, 4}},
        {"[[:alpha:]0-9]+", 0, "-a1b2-", 0, {1, 5}},
        {"[[:^digit:]]+", 0, "12ab3", 0, {2, 4}},
        {"[^[:digit:]]+", 0, "12ab3", 0, {2, 4}},
        {"[[:xdigit:]]+", 0, "xyzBEEFg", 0, {3, 7}},
        {"[[:upper:][:digit:]]+", 0, "abC3d", 0, {2, 4}},
        {"[[:punct:]]+", 0, "ab,.;c", 0, {2, 5}},
        {"[[:space:]]+", 0, "a \t\r\nb", 0, {1, 5}},
        {"[[:word:]]+", 0, "-a_1-", 0, {1, 4}},
        {"[[:cntrl:]]", 0, "a\x7f", 0, {1, 2}},
        {"\\d+\\s\\w+", 0, "x 42 hz_1", 0, {2, 9}},
        {"\\D\\S\\W", 0, "1a-b c", 0, {2, 5}},
        {"[\\d-]+", 0, "a1-2b", 0, {1, 4}},
        {"[\\d-z]+", 0, "y1-zy", 0, {1, 4}}, // "-" after a class is literal
        {"[]a]+", 0, "x]a]", 0, {1, 4}},
        {"[^]a]+", 0, "]ax]", 0, {2, 3}},
        {"[-a]+", 0, "x-a", 0, {1, 3}},
        {"[a-]+", 0, "x-a", 0, {1, 3}},
        {"[a-c-e]+", 0, "xb-e", 0, {1, 4}},
        {"[z-a]", 0, "az", 0, {}}, // a reversed range holds nothing
        {"[\\]\\\\]+", 0, "a]\\b", 0, {1, 3}},
        {"[\\x41-\\x43]+", 0, "xABCD", 0, {1, 4}},
        {"[\\b]", 0, "a\bb", 0, {1, 2}},
        {"[\\n\\t]+", 0, "a\t\nb", 0, {1, 3}},
        {"\\x41\\x62", 0, "xAb", 0, {1, 3}},
        {"a\\x00b", 0, "xa\0b"s, 0, {1, 4}},
        {"a\\x00b", 0, "xab", 0, {}},
        {"[\\x00]", 0, "a\0"s, 0, {1, 2}},
        {"\\.\\*\\(\\)\\[\\\\", 0, "a.*()[\\", 0, {1, 7}},
        {"\\a\\f\\n\\r\\t", 0, "\a\f\n\r\t", 0, {0, 5}},
        {"\\q\\{", 0, "q{", 0, {0, 2}},
        {"\\w", 0, "\xE4_", 0, {1, 2}}, // only ASCII letters are letters
    });
}

TEST(RegExp, IgnoreCaseFoldsAsciiOnly)
{
    RunMatchCases({
        {"SoNy", rfIgnoreCase, "xsONY", 0, {1, 5}},
        {"sony", 0, "SONY", 0, {}},
        {"[A-C]+", rfIgnoreCase, "xbAc", 0, {1, 4}},
        {"[^a]", rfIgnoreCase, "Aab", 0, {2, 3}},
        {"\\x41", rfIgnoreCase, "a", 0, {0, 1}},
        {"x*AB", rfIgnoreCase, "xxab", 0, {0, 4}}, // must string compared folded
        {"a+B", rfIgnoreCase, "AAb", 0, {0, 3}},   // repeat's next-literal filter folded
        {"[[:lower:]]+", rfIgnoreCase, "ABc", 0, {0, 3}},
        {"\xC4", rfIgnoreCase, "\xE4", 0, {}},
        {"\xE4", rfIgnoreCase, "\xE4", 0, {0, 1}},
    });
}

// The classes and case rules are fixed: a process locale with other rules changes nothing.
TEST(RegExp, IndependentOfTheProcessLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"de_DE.ISO-8859-1", "de_DE", "fr_FR.ISO-8859-1", "C.UTF-8", "C"}) {
        if (!std::setlocale(LC_ALL, name))
            continue;
        RunMatchCases({
            {"[[:alpha:]]+", 0, "\xC4\xE4z", 0, {2, 3}},
            {"\xC4", rfIgnoreCase, "\xE4", 0, {}},
            {"\\w+", 0, "\xE9t\xE9", 0, {1, 2}},
        });
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(RegExp, LookAroundAndLookBehindWidths)
{
    RunMatchCases({
        {"a(?=b)", 0, "acab", 0, {2, 3}},
        {"a(?!b)", 0, "abac", 0, {2, 3}},
        {"(?<=ab)c", 0, "xbcabc", 0, {5, 6}},
        {"(?<!ab)c", 0, "abcxc", 0, {4, 5}},
        {"(?<=a|b)c", 0, "xcbc", 0, {3, 4}},
        {"(?<=a.c)d", 0, "abcd", 0, {3, 4}},
        {"(?<=[0-9]\\.)x", 0, "a.x1.x", 0, {5, 6}},
        {"(?<=)a", 0, "ba", 0, {1, 2}},
        {"(?<=^)a", 0, "aa", 0, {0, 1}},
        {"(?<=(?:ab){1})c", 0, "ab{1}c", 0, {5, 6}},
        // Look-behind reaches before the start offset, but not before the text.
        {"(?<=a)b", 0, "ab", 1, {1, 2}},
        {"(?<!a)b", 0, "ab", 1, {}},
        {"(?<=abc)d", 0, "bcd", 0, {}},
        {"(?<!abc)d", 0, "bcd", 0, {2, 3}},
        // Look-around inside look-around, and repeated.
        {"(?<=a(?=bc))b", 0, "abdabc", 0, {4, 5}},
        {"(?:(?=\\w)\\w)+", 0, "-abc-", 0, {1, 4}},
        {"(?=(a))?b", 0, "b", 0, {0, 1, -1, -1}},
    });
}

TEST(RegExp, StartOffsets)
{
    CRegExpPtr re = Compiled("b", 0);
    const char* text = "abcb";
    ASSERT_TRUE(re->Match(text, 4, 2, 0));
    EXPECT_EQ(re->GetGroupStart(0), text + 3);
    for (uint32_t start : {4u, 5u, 1000u}) {
        EXPECT_FALSE(re->Match(text, 4, start, 0)) << start;
        EXPECT_TRUE(re->IsOK());
    }
    // An empty text has no position to try, whatever the pattern.
    CRegExpPtr empty = Compiled("x*", 0);
    EXPECT_FALSE(empty->Match(""));
    EXPECT_TRUE(empty->IsOK());
    EXPECT_TRUE(empty->Match("a"));
    // The text need not end in NUL: nothing past length is read or matched.
    const char unterminated[] = {'a', 'b', 'c'};
    CRegExpPtr tail = Compiled("bc$", 0);
    EXPECT_TRUE(tail->Match(unterminated, 3, 0, 0));
    EXPECT_FALSE(tail->Match(unterminated, 2, 0, 0));
}

TEST(RegExp, ErrorCodesFromPatterns)
{
    struct Case
    {
        std::string pattern;
        int32_t error;
    } cases[] = {
        {"a**", reNestedRepeat},
        {"a+?+", reNestedRepeat},
        {"a???", reNestedRepeat},
        {"*a", reRepeatFollowsNothing},
        {"a|?", reRepeatFollowsNothing},
        {"(+)", reRepeatFollowsNothing},
        {"(ab", reUnmatchedParen},
        {"ab)", reUnmatchedParen},
        {"(?:a", reUnmatchedParen},
        {"(?=a", reUnmatchedParen},
        {"[ab", reUnmatchedBracket},
        {"[]", reUnmatchedBracket},
        {"[^]", reUnmatchedBracket},
        {"(?<=a+)b", reVariableLookBehind},
        {"(?<=a|bc)d", reVariableLookBehind},
        {"(?<!a?)d", reVariableLookBehind},
        {"(?a)", reBadGroupPrefix},
        {"(?", reBadGroupPrefix},
        {"(?<a)", reBadLookBehindPrefix},
        {"(?<", reBadLookBehindPrefix},
        {"\\x4", reBadHexEscape},
        {"\\xg0", reBadHexEscape},
        {"[\\x4]", reBadHexEscape},
        {"[[:alphabet:]]", reUnknownClass},
        {"[a[:b]", reUnknownClass},
        {"ab\\", reTrailingBackslash},
        {"[a\\", reTrailingBackslash},
        {"()*", reEmptyOperand},
        {"(a|)+", reEmptyOperand},
        {"(a*)*", reEmptyOperand},
        {"^*", reEmptyOperand},
        {"(?=a)+", reEmptyOperand},
        {"\\b+", reEmptyOperand},
        {std::string(32756, 'a'), reTooBig},
        {std::string(3000, 'a') + std::string(10000, '.'), reTooBig},
        {Repeat("(?:", 600) + std::string(600, ')'), reStackOverflow},
        {Repeat("(?=", 600) + std::string(600, ')'), reStackOverflow},
        {std::string(300, '(') + std::string(300, ')'), reTooManyGroups},
    };
    for (const Case& c : cases) {
        CRegExpPtr re(new CRegExp);
        EXPECT_FALSE(re->Compile(c.pattern.c_str(), 0)) << c.pattern.substr(0, 40);
        EXPECT_EQ(re->GetError(), c.error) << c.pattern.substr(0, 40);
        EXPECT_FALSE(re->IsOK());
        // A failed compile leaves nothing to match with.
        EXPECT_FALSE(re->Match("aaa"));
        EXPECT_EQ(re->GetError(), reNotCompiled);
    }
    // Results of an earlier pattern do not outlive a failed compile of a larger one.
    CRegExpPtr re = Compiled("(a)", 0);
    ASSERT_TRUE(re->Match("a"));
    EXPECT_FALSE(re->Compile("(b)(c)(d)(", 0));
    EXPECT_EQ(re->GetGroupCount(), 0);
    EXPECT_EQ(re->GetGroupStart(0), nullptr);
    EXPECT_EQ(re->GetGroupEnd(3), nullptr);
    EXPECT_TRUE(re->GetProgram().empty());
    EXPECT_FALSE(re->Compile(nullptr, 0));
    EXPECT_FALSE(re->Match("a"));
    EXPECT_EQ(re->GetError(), reNotCompiled);
    ASSERT_TRUE(re->Compile("a", 0));
    EXPECT_TRUE(re->Match("a"));
}

TEST(RegExp, ErrorTexts)
{
    const std::pair<int32_t, const char*> texts[] = {
        {0, "No error."},
        {1, "Low memory."},
        {2, "Regular expression is empty."},
        {3, "Regular expression is too big."},
        {4, "Too many ()."},
        {5, "Unmatched ()."},
        {6, "*+ operand could be empty."},
        {7, "Nested *?+."},
        {8, "Unmatched []."},
        {9, "?+* follows nothing."},
        {10, "Trailing \\."},
        {11, "Internal disaster."},
        {12, "Expecting one of :=!< after (?"},
        {13, "Expecting one of =! after (?<"},
        {14, "Unknown POSIX class name."},
        {15, "Expecting two hexadecimal digits after \\x."},
        {16, "Stack overflow"},
        {17, "Compiled expression required."},
        {18, "Unable to start new thread."},
        {19, "Look-behind pattern has not fixed width."},
        {20, "Match limit exceeded."},
        {21, "Unknown error."},
        {-1, "Unknown error."},
    };
    for (const auto& [code, text] : texts)
        EXPECT_STREQ(CRegExp::GetErrorText(code), text) << code;
    CRegExpPtr re(new CRegExp);
    re->Compile("(", 0);
    EXPECT_STREQ(re->GetErrorText(), "Unmatched ().");
}

TEST(RegExp, SizeAndGroupLimits)
{
    // The program is the magic byte, BRANCH, EXACTLY with its bytes and NUL, and END.
    CRegExpPtr re(new CRegExp);
    const std::string largest(CRegExp::kMaxProgramSize - 12, 'a');
    ASSERT_TRUE(re->Compile(largest.c_str(), 0));
    EXPECT_EQ(re->GetProgram().size(), CRegExp::kMaxProgramSize - 1);
    EXPECT_TRUE(
        re->Match(("x" + largest).c_str(), static_cast<uint32_t>(largest.size() + 1), 0, 0));
    EXPECT_FALSE(re->Compile((largest + "a").c_str(), 0));
    EXPECT_EQ(re->GetError(), reTooBig);

    // 255 capture groups fit, in a row or nested; a 256th does not.
    std::string row, nested;
    for (int i = 0; i < 255; ++i) {
        row += "(.)";
        nested = "(" + nested + ")";
    }
    for (const std::string& pattern : {row, nested}) {
        ASSERT_TRUE(re->Compile(pattern.c_str(), 0));
        EXPECT_EQ(re->GetGroupCount(), 256);
        const std::string text(300, 'q');
        ASSERT_TRUE(re->Match(text));
        EXPECT_NE(re->GetGroupStart(255), nullptr);
        EXPECT_FALSE(re->Compile((pattern + "(x)").c_str(), 0));
        EXPECT_EQ(re->GetError(), reTooManyGroups);
    }
    EXPECT_TRUE(re->Compile((row + "(?:x)").c_str(), 0));
}

TEST(RegExp, ProgramLayoutAndOptimisation)
{
    // BRANCH -> EXACTLY "a" -> STAR(EXACTLY "b") -> END, offsets high byte first.
    CRegExpPtr re = Compiled("ab*", 0);
    const std::vector<uint8_t> expected = {156, 11, 0,  16, 14, 0,   5, 'a', 0, 16,
                                           0,   8,  14, 0,  0,  'b', 0, 0,   0, 0};
    EXPECT_EQ(re->GetProgram(), expected);

    // A look-behind keeps its width in native byte order in front of its body.
    re = Compiled("(?<=abc)d", 0);
    const std::vector<uint8_t>& program = re->GetProgram();
    ASSERT_GE(program.size(), 9u);
    EXPECT_EQ(program[4], 24);
    uint16_t width;
    std::memcpy(&width, &program[7], sizeof width);
    EXPECT_EQ(width, 3);

    struct Case
    {
        const char* pattern;
        uint32_t flags;
        bool anchored;
        char startChar;
        const char* must;
    } cases[] = {
        {"^abc", 0, true, 0, ""},
        {"^abc", rfMultiLine, false, 0, ""},
        {"\\Aabc", 0, true, 0, ""},
        {".*abc", rfDotAll, true, 0, "abc"},
        {".*abc", 0, false, 0, "abc"},
        {"SONY.*xcd", rfIgnoreCase, false, 's', ""},
        {"a*bcd", 0, false, 0, "bcd"},
        {"x*ab.*cd", 0, false, 0, "cd"},      // equal length: the later one
        {"x?abc(de)fgh", 0, false, 0, "fgh"}, // only literals of the top-level chain
        {"x*abc|d", 0, false, 0, ""},         // several alternatives: no data at all
        {"abc|abd", 0, false, 0, ""},
    };
    for (const Case& c : cases) {
        re = Compiled(c.pattern, c.flags);
        EXPECT_EQ(re->IsAnchored(), c.anchored) << c.pattern;
        EXPECT_EQ(re->GetStartChar(), c.startChar) << c.pattern;
        EXPECT_EQ(re->GetMustString(), c.must) << c.pattern;
    }

    // The shortcuts never change a result.
    RunMatchCases({
        {".*abc", rfDotAll, "xxabc", 2, {2, 5}},
        {".*abc", rfDotAll, "abxabc", 0, {0, 6}},
        {"x*abc|d", 0, "d", 0, {0, 1}},
        {"a*bcd", 0, "bcbcd", 0, {2, 5}},
        {"a*bcd", 0, "bcbc", 0, {}},
        {"a*bcd", 0, "bcdx", 1, {}},
    });
}

TEST(RegExp, DeepRecursionReportsStackOverflow)
{
    // Each repetition of a group costs the matcher recursion; a long enough text runs out of it.
    CRegExpPtr re = Compiled("(?:ab)*c", 0);
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "ab";
    EXPECT_TRUE(re->Match(text + "c"));
    for (int i = 0; i < 100000; ++i)
        text += "ab";
    EXPECT_FALSE(re->Match(text + "c"));
    EXPECT_EQ(re->GetError(), reStackOverflow);
    EXPECT_EQ(re->GetGroupStart(0), nullptr);
    // The object stays usable.
    EXPECT_TRUE(re->Match("ababc"));
    EXPECT_TRUE(re->IsOK());

    CRegExpPtr captures = Compiled("(a|b)+$", 0);
    EXPECT_FALSE(captures->Match(std::string(100000, 'a')));
    EXPECT_EQ(captures->GetError(), reStackOverflow);
}

TEST(RegExp, MatchLimitStopsRunawayBacktracking)
{
    CRegExpPtr re = Compiled("(a+)+b", 0);
    const std::string text = std::string(40, 'a') + "c";
    re->SetMatchLimit(100000);
    EXPECT_FALSE(re->Match(text));
    EXPECT_EQ(re->GetError(), reMatchLimit);
    EXPECT_TRUE(re->Match("aaab"));
    EXPECT_TRUE(re->IsOK());
    re->SetMatchLimit(0);
    EXPECT_FALSE(re->Match("aaaaaaaac"));
    EXPECT_TRUE(re->IsOK());
}

TEST(RegExp, ReferenceCounting)
{
    auto* re = new CRegExp;
    re->AddRef();
    re->Release();
    ASSERT_TRUE(re->Compile("a", 0)); // still alive with one reference
    CRegExpAbstract* abstract = re;
    EXPECT_TRUE(abstract->Match("a", 1, 0, 0));
    abstract->Release(); // the last one frees it (AddressSanitizer reports a leak otherwise)
}

} // namespace

// Random small patterns of the syntax both engines share, checked against std::regex's
// ECMAScript grammar, which follows the same leftmost, first-alternative-wins backtracking. Only
// whether and where the whole match lies is compared: ECMAScript empties the captures of each new
// iteration of a group, this engine keeps the last capture.
TEST(RegExp, AgreesWithStdRegexOnSharedSyntax)
{
    std::mt19937 random(20261212);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // libstdc++ runs a look-ahead body as a new search that starts where the look-ahead does, so
    // "^", "\b" and "\B" misbehave there: look-ahead bodies here go without them.
    std::function<std::string(int, bool)> expression = [&](int depth, bool inLook) {
        static const char* const atoms[] = {"a",      "B",    "c",    "ab",  "ba",
                                            ".",      "[ab]", "[^a]", "\\d", "\\w",
                                            "[a-c1]", "1",    "^",    "\\b", "\\B"};
        static const char* const repeats[] = {"", "", "", "*", "+", "?", "*?", "+?", "??"};
        std::string result;
        const int alternatives = pick(4) == 0 ? 2 : 1;
        for (int alternative = 0; alternative < alternatives; ++alternative) {
            if (alternative)
                result += '|';
            const int pieces = 1 + pick(3);
            for (int piece = 0; piece < pieces; ++piece) {
                const int kind = depth < 3 ? pick(10) : 9;
                if (kind == 0)
                    result += "(" + expression(depth + 1, inLook) + ")";
                else if (kind == 1)
                    result += "(?:" + expression(depth + 1, inLook) + ")";
                else if (kind == 2)
                    result += (pick(2) ? "(?=" : "(?!") + expression(depth + 1, true) + ")";
                else
                    result += atoms[pick(std::size(atoms) - (inLook ? 3 : 0))];
                result += repeats[pick(std::size(repeats))];
            }
        }
        return result;
    };

    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string pattern = expression(0, false);
        const bool ignoreCase = pick(2) == 0;
        CRegExpPtr ours(new CRegExp);
        if (!ours->Compile(pattern.c_str(), ignoreCase ? rfIgnoreCase : 0u))
            continue; // an empty loop body and the like, which this engine refuses
        std::regex theirs;
        try {
            theirs.assign(pattern, ignoreCase ? std::regex::ECMAScript | std::regex::icase
                                              : std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            continue;
        }
        for (int t = 0; t < 4; ++t) {
            std::string text;
            for (int length = pick(8); length > 0; --length)
                text += "abc1 aBC"[pick(8)];
            std::smatch expected;
            const bool theyMatch = std::regex_search(text, expected, theirs);
            const bool weMatch = ours->Match(text);
            // An empty match at the end of the text is never tried here.
            if (theyMatch && expected.position(0) == static_cast<long>(text.size()))
                continue;
            ++compared;
            ASSERT_EQ(weMatch, theyMatch) << pattern << " on '" << text << "'";
            if (weMatch) {
                ASSERT_EQ(ours->GetGroupStart(0) - text.data(), expected.position(0))
                    << pattern << " on '" << text << "'";
                ASSERT_EQ(ours->GetGroupEnd(0) - ours->GetGroupStart(0), expected.length(0))
                    << pattern << " on '" << text << "'";
            }
        }
    }
    EXPECT_GT(compared, 5000);
}
