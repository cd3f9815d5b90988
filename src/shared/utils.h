// Number conversion and the small function objects of the property model: text of a number, number
// of a text, validators over values, and bounds that may follow another variable.
//
// Conversions never depend on the user's locale: numbers are written and read with the classic
// ("C") rules, and a comma is read as a decimal point, so "1,5" and "1.5" are the same number.
#pragma once

#include "shared/cstring.h"

#include <cstdint>
#include <functional>
#include <ios>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

// One kind of number: how its text is formatted.
struct NumberKind
{
    const char* name;
    const char* description;
    std::ios_base::fmtflags flags;
    std::streamsize precision;
};

constexpr int kNumberKindCount = 5;
// The kinds; every number property formats as the first one, "Generic number".
extern const NumberKind g_NumberKinds[kNumberKindCount];

// A bound or default that is a constant or reads another variable at the moment it is used, so a
// range may follow a setting that changes later. The variable must outlive this value.
template <typename T> class TIndirectValue
{
public:
    TIndirectValue(T value = T()) : m_value(value) {}
    static TIndirectValue Indirect(const T* variable)
    {
        TIndirectValue v;
        v.m_pointer = variable;
        v.m_indirect = variable != nullptr;
        return v;
    }
    T Get() const { return m_indirect ? *m_pointer : m_value; }
    bool IsIndirect() const { return m_indirect; }

private:
    T m_value;
    const T* m_pointer = nullptr;
    bool m_indirect = false;
};

// A bound that follows variable.
template <typename T> TIndirectValue<T> IndirectValue(const T* variable)
{
    return TIndirectValue<T>::Indirect(variable);
}

// The text of a number with the flags and precision of a number kind ("Generic number": default
// notation, 6 significant digits for floating point; integers use the flags only).
template <typename T> struct TNumberToString
{
    const NumberKind* kind = &g_NumberKinds[0];

    CString operator()(const T& value) const
    {
        std::ostringstream stream;
        stream.imbue(std::locale::classic());
        stream.flags(kind->flags);
        if constexpr (std::is_floating_point_v<T>)
            stream.precision(kind->precision);
        stream << value;
        return CString(stream.str());
    }
};

namespace NumberText {

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The whole text as one number of type T, or nothing: commas read as points, blanks around it
// skipped, anything else after the number refused, a number out of T's range refused, and a minus
// sign allowed only on a value that is not positive ("-0" passes for an unsigned type, "-5" does
// not, though a stream would read it as a large positive number).
template <typename T> std::optional<T> Parse(std::string_view text)
{
    std::string copy(text);
    for (char& c : copy)
        if (c == ',')
            c = '.';
    size_t pos = 0;
    while (pos < copy.size() && IsBlank(copy[pos]))
        ++pos;
    if (pos == copy.size())
        return std::nullopt;
    const bool minus = copy[pos] == '-';
    std::istringstream stream(copy.substr(pos));
    stream.imbue(std::locale::classic());
    T value{};
    stream >> value;
    if (stream.fail())
        return std::nullopt;
    // Whatever is left after the number must be blank.
    std::string rest;
    std::getline(stream, rest, '\0');
    for (char c : rest)
        if (!IsBlank(c))
            return std::nullopt;
    if (minus ? value > T(0) : value < T(0))
        return std::nullopt;
    return value;
}

} // namespace NumberText

template <typename T> struct TNumberFromString
{
    std::optional<T> operator()(const CString& text) const
    {
        return NumberText::Parse<T>(text.View());
    }
};

template <typename T> struct TNumberStringValidator
{
    bool operator()(const CString& text) const
    {
        return NumberText::Parse<T>(text.View()).has_value();
    }
};

// Text kept as it is: the converters and the validator of a text property.
struct TTextToString
{
    CString operator()(const CString& value) const { return value; }
};
struct TTextFromString
{
    std::optional<CString> operator()(const CString& text) const { return text; }
};
struct TAnyText
{
    bool operator()(const CString&) const { return true; }
};

// Value validators. TBoundCheck compares the value with a bound read at that moment
// (Compare(value, bound)); TAllOf accepts what both accept; TAlwaysValid accepts everything.
template <typename T, typename Compare> struct TBoundCheck
{
    TIndirectValue<T> bound;
    bool operator()(const T& value) const { return Compare()(value, bound.Get()); }
};

template <typename First, typename Second> struct TAllOf
{
    First first;
    Second second;
    template <typename T> bool operator()(const T& value) const
    {
        return first(value) && second(value);
    }
};

struct TAlwaysValid
{
    template <typename T> bool operator()(const T&) const { return true; }
};

template <typename T> using TMinimumValidator = TBoundCheck<T, std::greater_equal<>>;
template <typename T> using TMaximumValidator = TBoundCheck<T, std::less_equal<>>;
template <typename T> using TRangeValidator = TAllOf<TMinimumValidator<T>, TMaximumValidator<T>>;

template <typename T>
TRangeValidator<T> RangeValidator(TIndirectValue<T> minimum, TIndirectValue<T> maximum)
{
    return {{minimum}, {maximum}};
}
template <typename T> TMinimumValidator<T> MinimumValidator(TIndirectValue<T> minimum)
{
    return {minimum};
}
