/*
 * Checks CString: copies share one reference-counted buffer until one of them is changed. A header
 * of three u32 values sits before the characters. It also checks appending from its own buffer,
 * byte-wise and ASCII-caseless comparison, printf-style formatting, tab expansion, substrings and
 * conversion to a wide string.
 */
#include "shared/cstring.h"

#include <gtest/gtest.h>

TEST(CString, CopiesShareUntilWritten)
{
    CString a("tremor");
    CString b(a);
    // A copy shares the same buffer, so the pointers match and the count is 2.
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(a.GetRefCount(), 2);
    // Writing to one copy gives it its own buffer and drops the shared count back to 1.
    b += " hand";
    EXPECT_NE(a.c_str(), b.c_str());
    EXPECT_EQ(a, "tremor");
    EXPECT_EQ(b, "tremor hand");
    EXPECT_EQ(a.GetRefCount(), 1);
    CString c(a);
    c.SetAt(0, 'T');
    EXPECT_EQ(a, "tremor");
    EXPECT_EQ(c, "Tremor");
}

TEST(CString, HeaderHoldsLengthWithZero)
{
    CString s("abc");
    // The header is three u32 values before the characters: reference count 1, length including
    // the terminator, 3 + 1 = 4, and capacity of at least 4.
    const auto* header = reinterpret_cast<const uint32_t*>(s.c_str()) - 3;
    EXPECT_EQ(header[0], 1u);
    EXPECT_EQ(header[1], 4u);
    EXPECT_GE(header[2], 4u);
}

TEST(CString, AppendsToItself)
{
    CString s("ab");
    s += s;
    // The second append reads from the string's own buffer: "abab" plus "bab" gives "ababbab", so
    // growing must not free the source first.
    s += s.c_str() + 1;
    EXPECT_EQ(s, "ababbab");
}

TEST(CString, ComparisonsAreByteWiseAndAsciiCaseless)
{
    struct Case
    {
        const char *a, *b;
        int exact, caseless;
    } cases[] = {
        {"abc", "abc", 0, 0},  {"ABC", "abc", -1, 0},    {"abc", "abd", -1, -1},
        {"ab", "abc", -1, -1}, {"\xC4", "\xE4", -1, -1}, {"Sony", "sonY", -1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CString(c.a).Compare(c.b), c.exact) << c.a << " " << c.b;
        EXPECT_EQ(CString(c.a).CompareNoCase(c.b), c.caseless) << c.a << " " << c.b;
    }
}

TEST(CString, FormatsShortAndLongTexts)
{
    EXPECT_EQ(CString::Formatted("%s(%d):\t%s\n", "a.cpp", 12, "x"), "a.cpp(12):\tx\n");
    std::string longText(1000, 'q');
    // A 1002-character result checks that formatting works beyond any small fixed buffer.
    CString s = CString::Formatted("<%s>", longText.c_str());
    EXPECT_EQ(s.GetLength(), 1002u);
    EXPECT_EQ(s.View(), "<" + longText + ">");
}

TEST(CString, ExpandsTabsToMultiplesOfEight)
{
    // A tab moves to the next multiple of 8: after "x" at column 1 it adds 7 spaces, and after 8
    // characters it adds 8.
    EXPECT_EQ(CString("x\ty").ExpandTabs(), "x       y");
    EXPECT_EQ(CString("12345678\ty").ExpandTabs(), "12345678        y");
    EXPECT_EQ(CString("\t").ExpandTabs(), "        ");
}

TEST(CString, SubstringsAndWide)
{
    CString s("dv:Camera");
    EXPECT_EQ(s.Left(3), "dv:");
    EXPECT_EQ(s.Mid(3), "Camera");
    EXPECT_EQ(s.Right(2), "ra");
    // A start past the end gives an empty string rather than failing.
    EXPECT_EQ(s.Mid(40), "");
    EXPECT_EQ(s.Find(':'), 2);
    // An incomplete sequence at the end of the input becomes a single character holding that
    // byte's value.
    EXPECT_EQ(CString("\xC3\xA9t\xC3").ToWide(), std::wstring(L"\u00e9t\u00c3"));
}
