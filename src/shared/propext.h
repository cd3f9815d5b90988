// Property extensions: small controls drawn at the right end of a property's value cell. The one in
// use is the numeric spinner: a click on its upper or lower half steps the number, dragging up or
// down changes it continuously (Alt alone slows, Ctrl alone speeds up), a right click resets it.
#pragma once

#include "shared/proplist.h"

#include <QFontMetrics>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <type_traits>

// The drag state shared by extensions that drag.
class CStdPropertyExtension : public CPropertyExtension
{
protected:
    int m_anchorY = 0;      // global pointer position the drag is measured from
    bool m_pressed = false; // between a press that began a drag and EndDrag
    bool m_moving = false;  // moved past the threshold
    int m_speed = 0;        // step rule index: 0 plain, 1 Alt alone, 2 Ctrl alone
    int m_lastY = 0;

public:
    bool IsDragMoving() const override { return m_moving; }
    // The step rule index for the keys held.
    static int SpeedFromModifiers(Qt::KeyboardModifiers modifiers);
    // Pixels the pointer must move before a press becomes a drag.
    static int DragThreshold();
};

// The spinner's mouse handling and drawing; the arithmetic is in TNumericSpinner.
class CNumericSpiner : public CStdPropertyExtension
{
public:
    int OnMouseDown(const QRect& cell, const CPropertyClick& click) override;
    void OnMouseMove(const QPoint& globalPos, Qt::KeyboardModifiers modifiers) override;
    bool EndDrag(bool cancelled) override;
    void Draw(QPainter& painter, const QRect& rect) override;
    int GetWidth(const QFontMetrics& metrics) const override;

    virtual void BeginDrag() = 0;
    virtual void Drag(bool rebase, int delta, int speed) = 0;
    virtual void StepUp(int speed) = 0;
    virtual void StepDown(int speed) = 0;
    virtual void ResetToDefault() = 0;
    virtual void CancelDrag() = 0;
};

// Step of one speed: value changes by numerator ÷ denominator per pixel dragged, and by numerator
// per click.
template <typename T> struct TStepRule
{
    T numerator;
    T denominator;
};

// The three rules (plain, Alt, Ctrl) most numbers use: 1/1, 1/10, 100/1.
template <typename T>
constexpr std::array<TStepRule<T>, 3> kDefaultStepRules = {
    {{T(1), T(1)}, {T(1), T(10)}, {T(100), T(1)}}};

// The spinner of a number variable of type T (32-bit integers or floating point). Bounds and
// default are read at the moment they are used. The arithmetic is done in a wider type and then
// clamped, so stepping or dragging never overflows or wraps around.
template <typename T> class TNumericSpinner : public CNumericSpiner
{
    static_assert(std::is_floating_point_v<T> || (std::is_integral_v<T> && sizeof(T) <= 4),
                  "the spinner computes integers in 64 bits");
    using Wide = std::conditional_t<std::is_floating_point_v<T>, long double, int64_t>;

public:
    using Rules = std::array<TStepRule<T>, 3>;

    TNumericSpinner(T* variable, TIndirectValue<T> minimum, TIndirectValue<T> maximum,
                    std::optional<TIndirectValue<T>> defaultValue = std::nullopt,
                    Rules rules = kDefaultStepRules<T>)
        : m_variable(variable), m_minimum(minimum), m_maximum(maximum), m_default(defaultValue),
          m_rules(rules)
    {
    }

    void BeginDrag() override { m_saved = m_base = *m_variable; }

    void Drag(bool rebase, int delta, int speed) override
    {
        if (rebase)
            m_base = *m_variable;
        const TStepRule<T>& rule = Rule(speed);
        Wide change;
        if constexpr (std::is_floating_point_v<T>) {
            change = static_cast<Wide>(delta) * rule.numerator / Denominator(rule);
        } else {
            // |delta| < 2^31 and the numerator < 2^32: the product fits in 64 bits. Beyond 2^40
            // every result clamps anyway.
            change = static_cast<Wide>(delta) * static_cast<Wide>(rule.numerator) /
                     static_cast<Wide>(Denominator(rule));
            change = std::clamp<Wide>(change, -(Wide(1) << 40), Wide(1) << 40);
        }
        Store(static_cast<Wide>(m_base) + change);
    }

    void StepUp(int speed) override
    {
        Store(static_cast<Wide>(*m_variable) + static_cast<Wide>(Rule(speed).numerator));
    }
    void StepDown(int speed) override
    {
        Store(static_cast<Wide>(*m_variable) - static_cast<Wide>(Rule(speed).numerator));
    }

    void ResetToDefault() override
    {
        const T minimum = m_minimum.Get();
        const T maximum = m_maximum.Get();
        if (m_default)
            *m_variable = m_default->Get();
        else if (minimum > T(0))
            *m_variable = minimum;
        else if (!(maximum < T(0)))
            *m_variable = T(0);
        else
            *m_variable = maximum;
    }

    void CancelDrag() override { *m_variable = m_saved; }

    T* GetVariable() const { return m_variable; }

private:
    const TStepRule<T>& Rule(int speed) const
    {
        return m_rules[static_cast<size_t>(std::clamp(speed, 0, 2))];
    }
    static T Denominator(const TStepRule<T>& rule)
    {
        return rule.denominator == T(0) ? T(1) : rule.denominator;
    }
    // Clamps a wide candidate to [minimum, maximum] and writes it. A bound pair that crossed (a
    // bound followed its variable below the other) gives the minimum.
    void Store(Wide candidate)
    {
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(candidate))
                return;
        }
        const Wide minimum = static_cast<Wide>(m_minimum.Get());
        const Wide maximum = static_cast<Wide>(m_maximum.Get());
        if (candidate > maximum)
            candidate = maximum;
        if (candidate < minimum)
            candidate = minimum;
        *m_variable = static_cast<T>(candidate);
    }

    T* m_variable;
    T m_saved{};
    T m_base{};
    TIndirectValue<T> m_minimum;
    TIndirectValue<T> m_maximum;
    std::optional<TIndirectValue<T>> m_default;
    Rules m_rules;
};

// Spinners for a number of type T with a full range and no default, and with bounds.
template <typename T>
std::unique_ptr<TNumericSpinner<T>>
MakeSpinner(T* variable, TIndirectValue<T> minimum, TIndirectValue<T> maximum,
            std::optional<TIndirectValue<T>> defaultValue = std::nullopt,
            typename TNumericSpinner<T>::Rules rules = kDefaultStepRules<T>)
{
    return std::make_unique<TNumericSpinner<T>>(variable, minimum, maximum, defaultValue, rules);
}
