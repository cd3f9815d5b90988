/*
 * Tests the property classes shown in the properties list. Numeric properties parse text with a
 * decimal point or comma, and they check both type limits and validator ranges. Invalid text never
 * reaches the variable and produces an error trace. Bounds held by reference follow their
 * variable. Display text has six significant digits whatever the global locale. A text property
 * stores any text unchanged. Choice properties map values to table texts and step with
 * wrap-around, and they report values that no choice describes. Further tests cover committing
 * without a list and the read-only and hidden flag bits.
 */
#include "shared/proplist.h"

#include "proptesthelpers.h"
#include "support/tracecapture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cfloat>
#include <climits>
#include <cstring>
#include <locale>

namespace {

using PropTest::CRecordingListener;

// Each kind is paired with a property class and validator in MakeProperty and with a field of
// Variables in Stored.
enum class Kind
{
    Int,      // full signed range
    Percent,  // signed, 0 … 100
    UInt,     // unchecked
    UIntMin1, // unsigned, at least 1
    Double,   // full double range
};

struct ParseCase
{
    Kind kind;
    const char* text;
    bool valid;
    // A double holds every int32 and uint32 exactly, so one field can compare every kind.
    double value; // what is stored when valid
};

// One variable of each kind, each starting at a sentinel that no valid case stores.
struct Variables
{
    int32_t i = 4242;
    int32_t percent = 42;
    uint32_t u = 4242;
    uint32_t uMin = 4242;
    double d = 4242.0;
};

std::unique_ptr<CTextEditablePropertyBase> MakeProperty(Kind kind, Variables& v)
{
    switch (kind) {
    case Kind::Int:
        return std::make_unique<CIntProperty>("i", "", 0, nullptr, nullptr, &v.i,
                                              RangeValidator<int32_t>(INT32_MIN, INT32_MAX));
    case Kind::Percent:
        return std::make_unique<CIntProperty>("percent", "", 0, nullptr, nullptr, &v.percent,
                                              RangeValidator<int32_t>(0, 100));
    case Kind::UInt:
        return std::make_unique<CUIntProperty>("u", "", 0, nullptr, nullptr, &v.u);
    case Kind::UIntMin1:
        return std::make_unique<CUIntMinProperty>("uMin", "", 0, nullptr, nullptr, &v.uMin,
                                                  MinimumValidator<uint32_t>(1));
    case Kind::Double:
        return std::make_unique<CDoubleProperty>("d", "", 0, nullptr, nullptr, &v.d,
                                                 RangeValidator<double>(-DBL_MAX, DBL_MAX));
    }
    // Reached only for a value outside the enum.
    return nullptr;
}

double Stored(Kind kind, const Variables& v)
{
    switch (kind) {
    case Kind::Int:
        return v.i;
    case Kind::Percent:
        return v.percent;
    case Kind::UInt:
        return v.u;
    case Kind::UIntMin1:
        return v.uMin;
    case Kind::Double:
        return v.d;
    }
    return 0;
}

TEST(PropertyText, ParseAndValidateTable)
{
    // Examples: "1e400" overflows a double and is refused, as are "nan" and "inf". "2147483648" is
    // one past INT32_MAX. "0x10" and "- 5" are refused because the whole text must be a single
    // decimal number.
    const ParseCase cases[] = {
        // Decimal comma or point, blanks around, the whole text one number.
        {Kind::Double, " 1,5 ", true, 1.5},
        {Kind::Double, "\t1.5  ", true, 1.5},
        {Kind::Double, "1.5x", false, 0},
        {Kind::Double, "", false, 0},
        {Kind::Double, "   ", false, 0},
        {Kind::Double, "1,5,3", false, 0},
        {Kind::Double, "1 5", false, 0},
        {Kind::Double, "1e400", false, 0},
        {Kind::Double, "-1e400", false, 0},
        {Kind::Double, "nan", false, 0},
        {Kind::Double, "inf", false, 0},
        {Kind::Double, "-0", true, 0},
        {Kind::Double, "-2.25", true, -2.25},
        {Kind::Double, "1e-3", true, 0.001},
        {Kind::Int, "2147483647", true, 2147483647.0},
        {Kind::Int, "2147483648", false, 0},
        {Kind::Int, "-2147483648", true, -2147483648.0},
        {Kind::Int, "-2147483649", false, 0},
        {Kind::Int, "+7", true, 7},
        {Kind::Int, "-0", true, 0},
        {Kind::Int, "1.5", false, 0},
        {Kind::Int, "0x10", false, 0},
        {Kind::Int, "- 5", false, 0},
        // A range: 101 is refused, 100 accepted.
        {Kind::Percent, "101", false, 0},
        {Kind::Percent, "100", true, 100},
        {Kind::Percent, "-1", false, 0},
        {Kind::Percent, " 0 ", true, 0},
        // Unsigned: "-0" passes, any other minus does not, and nothing wraps.
        {Kind::UInt, "-0", true, 0},
        {Kind::UInt, "-1", false, 0},
        {Kind::UInt, "-5", false, 0},
        {Kind::UInt, "4294967295", true, 4294967295.0},
        {Kind::UInt, "4294967296", false, 0},
        {Kind::UInt, "2147483648", true, 2147483648.0},
        {Kind::UInt, "-4294967295", false, 0},
        {Kind::UIntMin1, "0", false, 0},
        {Kind::UIntMin1, "1", true, 1},
        {Kind::UIntMin1, "", false, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "' kind " + std::to_string(int(c.kind)));
        Variables v;
        // The sentinel is taken before the property exists, so an invalid case can show that the
        // variable never changed.
        const double before = Stored(c.kind, v);
        auto property = MakeProperty(c.kind, v);
        // IsValidText only judges the text. SetFromText must give the same verdict and write only
        // when it is true.
        EXPECT_EQ(property->IsValidText(c.text), c.valid);
        // The capture starts after IsValidText, so the errors it counts come from SetFromText.
        CTraceCapture trace;
        EXPECT_EQ(property->SetFromText(c.text), c.valid);
        if (c.valid) {
            EXPECT_EQ(Stored(c.kind, v), c.value);
            EXPECT_EQ(trace.CountErrors(), 0u);
        } else {
            // Invalid text never reaches the variable (no -1, no all-bits-set, no largest double).
            EXPECT_EQ(Stored(c.kind, v), before);
            // A refused SetFromText must leave this exact error in the trace.
            EXPECT_TRUE(trace.HasError("Pruser!! Sem by se to nemelo dostat."));
        }
    }
}

TEST(PropertyText, IndirectBoundFollowsItsVariable)
{
    int32_t value = 5;
    int32_t maximum = 10;
    CIntProperty property("Area width", "", 0, nullptr, nullptr, &value,
                          RangeValidator<int32_t>(0, IndirectValue(&maximum)));
    EXPECT_FALSE(property.IsValidText("20"));
    maximum = 30; // raised after construction: the property follows without being rebuilt
    EXPECT_TRUE(property.IsValidText("20"));
    EXPECT_TRUE(property.SetFromText("20"));
    EXPECT_EQ(value, 20);
    maximum = 15;
    EXPECT_FALSE(property.IsValidText("20"));
}

// A locale that writes and reads "1,5": the property's texts must not follow it.
struct CommaPoint : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(PropertyText, DisplayIsPrecisionSixAndLocaleIndependent)
{
    // global returns the previous locale. It is restored at the end, and failed EXPECTs do not
    // stop the test from getting there.
    const std::locale saved =
        std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    double d = 0;
    int32_t i = 0;
    uint32_t u = 0;
    CDoubleProperty dp("d", "", 0, nullptr, nullptr, &d, RangeValidator<double>(-DBL_MAX, DBL_MAX));
    CIntProperty ip("i", "", 0, nullptr, nullptr, &i,
                    RangeValidator<int32_t>(INT32_MIN, INT32_MAX));
    CUIntProperty up("u", "", 0, nullptr, nullptr, &u);
    // Six significant digits: 1234567 becomes 1.23457e+06, while 123456 still fits. 0.1 + 0.2
    // rounds to 0.3, and 2/3 to 0.666667.
    const std::pair<double, const char*> doubles[] = {
        {1.5, "1.5"},         {1234567.0, "1.23457e+06"},
        {0.1 + 0.2, "0.3"},   {25.0, "25"},
        {-0.0, "-0"},         {1e-7, "1e-07"},
        {123456.0, "123456"}, {2.0 / 3.0, "0.666667"},
    };
    for (const auto& [value, text] : doubles) {
        d = value;
        EXPECT_EQ(dp.GetText().ToStdString(), text);
    }
    i = -1234567;
    EXPECT_EQ(ip.GetText().ToStdString(), "-1234567");
    u = 4294967295u;
    EXPECT_EQ(up.GetText().ToStdString(), "4294967295");
    // A comma is read as the decimal point. "1.234" is not read as grouped thousands, so the int
    // refuses it.
    EXPECT_TRUE(dp.SetFromText("1,5"));
    EXPECT_EQ(d, 1.5);
    EXPECT_FALSE(ip.IsValidText("1.234"));
    std::locale::global(saved);
}

TEST(PropertyText, TextPropertyStoresAnyTextUnchanged)
{
    CString name = "Mode 1";
    CTextProperty property("Edit Mode 1", "Name for edit mode 1.", 0, nullptr, nullptr, &name);
    // Empty, padded, comma and non-ASCII texts are all accepted and come back byte for byte.
    for (const char* text : {"", "  padded  ", "1,5", "Příliš žluťoučký"}) {
        EXPECT_TRUE(property.IsValidText(text));
        EXPECT_TRUE(property.SetFromText(text));
        EXPECT_EQ(name.ToStdString(), text);
        EXPECT_EQ(property.GetText().ToStdString(), text);
    }
}

TEST(PropertyChoice, TextsLookupsAndSteps)
{
    PropTest::Application();
    int32_t location = 4;
    // Table order gives the indices: Left is 2, so a forward step reaches 3 (Hide) and a backward
    // step reaches 1 (Top).
    CIntChoiceProperty property("Graph location", "", 2, nullptr, nullptr, &location,
                                {{"Top Left", 1}, {"Top", 2}, {"Left", 4}, {"Hide", 10}});
    EXPECT_EQ(property.GetText().ToStdString(), "Left");
    EXPECT_EQ(property.GetSelectedIndex(), 2);
    EXPECT_EQ(property.SteppedIndex(false), 3);
    EXPECT_EQ(property.SteppedIndex(true), 1);
    location = 10;
    EXPECT_EQ(property.SteppedIndex(false), 0); // wraps after the last
    location = 1;
    EXPECT_EQ(property.SteppedIndex(true), 3); // wraps before the first
    EXPECT_TRUE(property.HasDropButton());

    // A value no choice describes: empty text, reported; a step goes to the first choice.
    location = 77;
    CTraceCapture trace;
    EXPECT_EQ(property.GetText().ToStdString(), "");
    EXPECT_TRUE(trace.HasError("Pruser!! Hodnota vlastnosti Graph location: 77 nema definovanou "
                               "textovou reprezentaci. Zrejmne nekdo zapomel hodnotu "
                               "inicializovat nebo ji nastavil mimo obor hodnot."));
    EXPECT_EQ(property.GetSelectedIndex(), property.GetItemCount());
    EXPECT_TRUE(trace.HasError("Pruser!! Hodnota nema definovanou textovou reprezentaci."));
    EXPECT_EQ(property.SteppedIndex(false), 0);
    EXPECT_EQ(property.SteppedIndex(true), 0);
    property.SelectItem(property.SteppedIndex(false));
    EXPECT_EQ(location, 1);
    // An index outside the table writes nothing.
    property.SelectItem(99); // out of the table: nothing written
    EXPECT_EQ(location, 1);
}

TEST(PropertyChoice, BooleanAndTriStateTables)
{
    bool keep = true;
    CBoolChoiceProperty boolean("Keep All Frames", "", 3, nullptr, nullptr, &keep, BoolChoices());
    EXPECT_FALSE(boolean.HasDropButton());
    EXPECT_EQ(boolean.GetText().ToStdString(), "true");
    // Two choices wrap either way: both directions toggle.
    EXPECT_EQ(boolean.SteppedIndex(false), 1);
    EXPECT_EQ(boolean.SteppedIndex(true), 1);
    CTriState menu = tsAutomatic;
    CTriStateChoiceProperty tri("Show in menu", "", 0, nullptr, nullptr, &menu, TriStateChoices());
    EXPECT_EQ(tri.GetText().ToStdString(), "Automatic");
    EXPECT_TRUE(tri.HasDropButton());
    // Index 1 of the tri-state table is tsYes.
    tri.SelectItem(1);
    EXPECT_EQ(menu, tsYes);
}

TEST(PropertyChoice, ABooleanHoldingNeitherTrueNorFalseIsReportedWhenDrawn)
{
    PropTest::Application();
    bool keep = false;
    const unsigned char two = 2; // what an uninitialised variable may hold
    // The byte 2 is stored in the bool so that drawing reaches the report for a value that is
    // neither true nor false. GetText then still shows "true".
    std::memcpy(&keep, &two, 1);
    CBoolChoiceProperty property("Keep All Frames", "", 3, nullptr, nullptr, &keep, BoolChoices());
    QImage image(100, 20, QImage::Format_ARGB32);
    QPainter painter(&image);
    CTraceCapture trace;
    // Drawing goes to an off-screen image, so no window is needed.
    property.DrawValue(painter, QRect(0, 0, 100, 20), false);
    EXPECT_TRUE(trace.HasError("Pruser!! Hodnota vlastnosti Keep All Frames: 2 neni true ani "
                               "false. Zrejmne ji nekdo inicializovat nebo ji nastavil mimo obor "
                               "hodnot."));
    EXPECT_EQ(property.GetText().ToStdString(), "true");
}

TEST(PropertyNotifications, CommitOrderWithoutAListIsSafe)
{
    int32_t value = 1;
    CIntProperty property("p", "", 0, nullptr, nullptr, &value, RangeValidator<int32_t>(0, 9));
    bool written = false;
    // With no list attached, CommitChange still runs the writer.
    property.CommitChange([&] { written = true; });
    EXPECT_TRUE(written);
    // Ending an edit that never opened reports and carries on.
    CTraceCapture trace;
    // Ending an edit that was never opened traces this error and returns normally.
    property.EndEdit(eeCommit);
    EXPECT_TRUE(trace.HasError("Editacni okno neexistuje."));
}

TEST(PropertyFlags, ReadOnlyAndHiddenBits)
{
    uint32_t flags = 0;
    int32_t value = 0;
    // The flags are read through the pointer, so later changes take effect. Read-only turns off
    // editing, and the hidden bit is separate from read-only.
    CIntProperty property("p", "", 0, &flags, nullptr, &value, RangeValidator<int32_t>(0, 9));
    EXPECT_TRUE(property.IsEditable());
    flags = kPropertyReadOnly;
    EXPECT_TRUE(property.IsReadOnly());
    EXPECT_FALSE(property.IsEditable());
    flags = kPropertyValueHidden;
    EXPECT_FALSE(property.IsReadOnly());
    EXPECT_TRUE(property.IsValueHidden());
}

} // namespace
