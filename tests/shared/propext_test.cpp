/*
 * Tests the numeric spinner that steps, drags and resets a bound variable, always clamped between
 * a minimum and a maximum and never overflowing. A table driver applies one operation to a fresh
 * spinner and checks the resulting value for signed, unsigned and double types. Each speed selects
 * a rule: speed 0 plain, 1 with Alt, 2 with Ctrl. Separate tests cover custom rules, defaults and
 * bounds read through references, and drag rebasing and cancelling. They also cover mapping
 * keyboard modifiers to a speed and driving the spinner through mouse events as the extension of a
 * property.
 */
#include "shared/propext.h"

#include "proptesthelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

// Each case applies exactly one of these operations.
enum class Op
{
    StepUp,
    StepDown,
    Drag, // BeginDrag, then Drag(false, delta, speed)
    Reset,
};

template <typename T> struct SpinCase
{
    T start;
    T minimum;
    T maximum;
    std::optional<T> defaultValue;
    Op op;
    // delta is used only by Drag. speed picks the step rule.
    int delta; // for Drag
    int speed;
    T expected;
};

// A new spinner over a local copy of the start value is built for every case, so no case sees
// another's drag origin or value. A default is wrapped only when the row gives one; otherwise the
// spinner has none.
template <typename T> void RunSpinTable(const std::vector<SpinCase<T>>& cases)
{
    for (size_t i = 0; i < cases.size(); ++i) {
        const SpinCase<T>& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        T value = c.start;
        std::optional<TIndirectValue<T>> defaultValue;
        if (c.defaultValue)
            defaultValue = TIndirectValue<T>(*c.defaultValue);
        TNumericSpinner<T> spinner(&value, c.minimum, c.maximum, defaultValue);
        switch (c.op) {
        case Op::StepUp:
            spinner.StepUp(c.speed);
            break;
        case Op::StepDown:
            spinner.StepDown(c.speed);
            break;
        case Op::Drag:
            spinner.BeginDrag();
            spinner.Drag(false, c.delta, c.speed);
            break;
        case Op::Reset:
            spinner.ResetToDefault();
            break;
        }
        EXPECT_EQ(value, c.expected);
    }
}

// Rules in use: 1/1 plain, 1/10 with Alt (speed 1), 100/1 with Ctrl (speed 2).
TEST(NumericSpinner, SignedTable)
{
    // Worked rows: 10 stepped up at speed 2 is 10 + 100, clamped to 30. INT32_MAX - 50 plus 100
    // saturates at INT32_MAX instead of wrapping. A drag of 25 at speed 1 adds 25 / 10 = 2.
    // Without a default, a reset goes to the minimum when the whole range is above zero and to the
    // maximum when it is below. It goes to 0 when the range contains zero.
    RunSpinTable<int32_t>({
        {10, 5, 30, {}, Op::StepUp, 0, 0, 11},
        {30, 5, 30, {}, Op::StepUp, 0, 0, 30},
        {10, 5, 30, {}, Op::StepUp, 0, 2, 30},
        {10, 5, 30, {}, Op::StepDown, 0, 2, 5},
        {10, 5, 30, {}, Op::StepDown, 0, 1, 9},
        {INT32_MAX, INT32_MIN, INT32_MAX, {}, Op::StepUp, 0, 2, INT32_MAX},
        {INT32_MIN, INT32_MIN, INT32_MAX, {}, Op::StepDown, 0, 2, INT32_MIN},
        {INT32_MAX - 50, INT32_MIN, INT32_MAX, {}, Op::StepUp, 0, 2, INT32_MAX},
        {0, INT32_MIN, INT32_MAX, {}, Op::Drag, INT32_MAX, 2, INT32_MAX},
        {0, INT32_MIN, INT32_MAX, {}, Op::Drag, INT32_MIN, 2, INT32_MIN},
        {-5, INT32_MIN, INT32_MAX, {}, Op::Drag, INT32_MIN, 0, INT32_MIN},
        {10, 5, 30, {}, Op::Drag, 7, 0, 17},
        {10, 5, 30, {}, Op::Drag, 25, 1, 12}, // 25 / 10 = 2
        {10, 5, 30, {}, Op::Drag, -25, 1, 8}, // truncated toward zero
        {10, 5, 30, {}, Op::Drag, -1000, 0, 5},
        {10, 5, 30, {}, Op::Drag, 1, 2, 30},
        // The resets of a spinner without default.
        {7, 5, 10, {}, Op::Reset, 0, 0, 5},
        {-7, -10, -5, {}, Op::Reset, 0, 0, -5},
        {7, -10, 10, {}, Op::Reset, 0, 0, 0},
        {7, 0, 10, {}, Op::Reset, 0, 0, 0},
        {7, -10, 10, 3, Op::Reset, 0, 0, 3},
    });
}

TEST(NumericSpinner, UnsignedTable)
{
    // The drag delta is divided before it is applied to an unsigned value. -5 / 10 is 0, so 10
    // stays 10, while -50 / 10 = -5 gives 5. A plain -200 stops at the minimum, 0 or 1.
    RunSpinTable<uint32_t>({
        {0, 0, UINT32_MAX, {}, Op::StepDown, 0, 0, 0}, // no wrap below 0
        {50, 0, UINT32_MAX, {}, Op::StepDown, 0, 2, 0},
        {UINT32_MAX - 5, 0, UINT32_MAX, {}, Op::StepUp, 0, 2, UINT32_MAX}, // no wrap above
        {10, 0, UINT32_MAX, {}, Op::Drag, -5, 1, 10}, // -5 / 10 is 0, not a wrap
        {10, 0, UINT32_MAX, {}, Op::Drag, -50, 1, 5},
        {10, 0, UINT32_MAX, {}, Op::Drag, -200, 0, 0},
        {10, 1, UINT32_MAX, {}, Op::Drag, -200, 0, 1},
        {10, 0, UINT32_MAX, {}, Op::Drag, INT32_MAX, 2, UINT32_MAX},
        {10, 0, UINT32_MAX, {}, Op::Drag, INT32_MIN, 2, 0},
        {4000000000u, 0, UINT32_MAX, {}, Op::Drag, 3, 0, 4000000003u},
        // "Queue Capacity" resets to its minimum 1, "Frame Rate Reduction" to 0.
        {8, 1, UINT32_MAX, {}, Op::Reset, 0, 0, 1},
        {8, 0, UINT32_MAX, {}, Op::Reset, 0, 0, 0},
    });
}

TEST(NumericSpinner, DoubleTable)
{
    // Doubles step by 1 and clamp the same way: 999.5 + 1 stops at 1000.
    RunSpinTable<double>({
        {25.0, 0.0, 1000.0, {}, Op::StepUp, 0, 0, 26.0},
        {999.5, 0.0, 1000.0, {}, Op::StepUp, 0, 0, 1000.0},
        {0.5, 0.0, 1000.0, {}, Op::StepDown, 0, 0, 0.0},
        {25.0, 0.0, 1000.0, {}, Op::Drag, 4, 0, 29.0},
        {25.0, 0.0, 1000.0, {}, Op::Drag, INT32_MAX, 2, 1000.0},
        {25.0, 0.0, 1000.0, {}, Op::Drag, INT32_MIN, 2, 0.0},
        {25.0, 0.0, 1000.0, {}, Op::Reset, 0, 0, 0.0},
        {25.0, 0.0, 1000.0, 30.0, Op::Reset, 0, 0, 30.0},
    });
}

TEST(NumericSpinner, AltRuleOfDoubleIsOneHundredth)
{
    double value = 25.0;
    TNumericSpinner<double> spinner(&value, 0.0, 1000.0, std::nullopt,
                                    {{{1.0, 1.0}, {1.0, 100.0}, {100.0, 1.0}}});
    spinner.BeginDrag();
    spinner.Drag(false, 3, 1);
    EXPECT_DOUBLE_EQ(value, 25.03);
}

TEST(NumericSpinner, DefaultReadThroughAReference)
{
    double fps = 0.0;
    double speed = 12.0;
    // The default is read through the reference when the reset happens, so the later 25 is used
    // and not the 0 present at construction.
    TNumericSpinner<double> spinner(&speed, 0.0, 1000.0, IndirectValue(&fps));
    fps = 25.0; // the video opened after the spinner was built
    spinner.ResetToDefault();
    EXPECT_EQ(speed, 25.0);
}

TEST(NumericSpinner, RebaseCancelAndCrossedBounds)
{
    int32_t value = 10;
    int32_t maximum = 30;
    // The maximum is also read through a reference on each use.
    TNumericSpinner<int32_t> spinner(&value, 5, IndirectValue(&maximum));
    spinner.BeginDrag();
    spinner.Drag(false, 4, 0);
    EXPECT_EQ(value, 14);
    // Passing true rebases the drag: 14, the value reached, becomes the new origin. The next -1 at
    // speed 2 is then 14 - 100, clamped to 5.
    spinner.Drag(true, 0, 2); // the speed changed: measure from the value reached
    spinner.Drag(false, -1, 2);
    EXPECT_EQ(value, 5); // 14 - 100, clamped
    // Cancelling restores the value from before BeginDrag.
    spinner.CancelDrag();
    EXPECT_EQ(value, 10);
    maximum = 2; // a bound that fell below the other: the minimum wins, nothing undefined
    spinner.StepUp(0);
    EXPECT_EQ(value, 5);
}

TEST(NumericSpinner, SpeedFromModifiers)
{
    // Only Ctrl alone gives 2 and only Alt alone gives 1. The keypad flag is ignored, and any
    // other combination gives 0.
    const std::pair<Qt::KeyboardModifiers, int> cases[] = {
        {Qt::NoModifier, 0},
        {Qt::ControlModifier, 2},
        {Qt::AltModifier, 1},
        {Qt::ControlModifier | Qt::AltModifier, 0},
        {Qt::ControlModifier | Qt::ShiftModifier, 0},
        {Qt::ShiftModifier, 0},
        {Qt::ControlModifier | Qt::KeypadModifier, 2},
    };
    for (const auto& [modifiers, speed] : cases)
        EXPECT_EQ(CStdPropertyExtension::SpeedFromModifiers(modifiers), speed);
}

TEST(NumericSpinner, MouseStepsDragsAndCancels)
{
    PropTest::Application();
    int32_t value = 10;
    uint32_t flags = 0;
    // The property takes ownership of the spinner, so a raw pointer is kept to drive it. The
    // property also becomes the spinner's owner, as GetProperty shows.
    auto spinner = MakeSpinner<int32_t>(&value, 5, 30);
    auto* raw = spinner.get();
    CIntProperty property("Width", "", 0, &flags, std::move(spinner), &value,
                          RangeValidator<int32_t>(5, 30));
    EXPECT_EQ(raw->GetProperty(), &property);
    const QRect cell(100, 20, 20, 20);
    CPropertyClick click;
    // The cell spans y 20 to 40. A press at 22 is in the upper half and steps up; 35 later is in
    // the lower half and steps down.
    click.pos = QPoint(110, 22); // upper half
    click.globalPos = QPoint(500, 500);
    EXPECT_EQ(raw->OnMouseDown(cell, click), CPropertyExtension::kDragBegins);
    EXPECT_EQ(value, 11);
    // Below the threshold nothing moves; past it the drag measures from the press.
    raw->OnMouseMove(QPoint(500, 500 - CStdPropertyExtension::DragThreshold()), {});
    EXPECT_EQ(value, 11);
    EXPECT_FALSE(raw->IsDragMoving());
    raw->OnMouseMove(QPoint(500, 492), {});
    EXPECT_TRUE(raw->IsDragMoving());
    EXPECT_EQ(value, 18);
    // Ending with true cancels: it returns false and restores 10, the value before the press,
    // undoing the step too.
    EXPECT_FALSE(raw->EndDrag(true)); // capture lost: back to the value before the press
    EXPECT_EQ(value, 10);

    click.pos = QPoint(110, 35); // lower half, Ctrl held
    click.modifiers = Qt::ControlModifier;
    // Ctrl makes this press a speed-2 step down: 10 - 100, clamped to 5. Ending normally keeps it.
    EXPECT_EQ(raw->OnMouseDown(cell, click), CPropertyExtension::kDragBegins);
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(raw->EndDrag(false));
    EXPECT_EQ(value, 5);

    click.reverse = true;
    value = 20;
    // With reverse set, the press is taken without starting a drag, and 20 becomes 5.
    EXPECT_EQ(raw->OnMouseDown(cell, click), CPropertyExtension::kTaken);
    EXPECT_EQ(value, 5);

    // A hidden value's spinner takes no step.
    flags = kPropertyValueHidden;
    // With the hidden-value bit in the property's flags the press is not taken and the value is
    // untouched.
    click.reverse = false;
    EXPECT_EQ(raw->OnMouseDown(cell, click), CPropertyExtension::kNotTaken);
    EXPECT_EQ(value, 5);
}

} // namespace
