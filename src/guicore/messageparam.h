// The tagged value that the GUI core, the plug-ins and the application exchange in messages.
#pragma once

#include "shared/cstring.h"

#include <cstdint>

// Type tags. Numbers from mpFirstCustom on are agreed between the plug-ins that use them.
enum MessageParamType : uint32_t
{
    mpEmpty = 0,
    mpBool = 1,
    mpInt = 2,
    mpFirstCustom = 3,
};

// A value word (an integer, or a boolean in its lowest byte), a second word, a text and a type tag.
// A message result has the same form; a result tagged mpEmpty means that nobody handled the
// message.
class CMessageParam
{
public:
    CMessageParam() = default;

    static CMessageParam Bool(bool value) { return CMessageParam(value ? 1u : 0u, 0, {}, mpBool); }
    static CMessageParam Int(int32_t value)
    {
        return CMessageParam(static_cast<uint32_t>(value), 0, {}, mpInt);
    }
    CMessageParam(uint32_t value, uint32_t value2, CString text, uint32_t type)
        : m_value(value), m_value2(value2), m_text(std::move(text)), m_type(type)
    {
    }

    bool IsEmpty() const { return m_type == mpEmpty; }
    bool GetBool() const { return (m_value & 0xFF) != 0; }
    int32_t GetInt() const { return static_cast<int32_t>(m_value); }

    uint32_t m_value = 0;
    uint32_t m_value2 = 0;
    CString m_text;
    uint32_t m_type = mpEmpty;
};
