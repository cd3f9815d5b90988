// Byte-vector serialisation of configuration, profiles, projects and layouts.
//
// Values are appended little-endian: 32-bit integers, one-byte booleans, IEEE 754 doubles, 16-byte
// records (identifiers, rectangles) and strings as a 32-bit length followed by the bytes without a
// terminator. The reader checks the remaining size before every read and never allocates more than
// the input holds, so a damaged or hostile file fails cleanly.
#pragma once

#include "shared/cstring.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using ByteVector = std::vector<uint8_t>;

class CByteWriter
{
public:
    explicit CByteWriter(ByteVector& out) : m_out(out) {}

    void WriteU32(uint32_t value);
    void WriteI32(int32_t value) { WriteU32(static_cast<uint32_t>(value)); }
    void WriteBool(bool value);
    void WriteDouble(double value);
    void WriteRecord16(const void* record);
    void WriteString(std::string_view text);
    void WriteString(const CString& text) { WriteString(text.View()); }
    void WriteBytes(const void* data, size_t size);

private:
    ByteVector& m_out;
};

class CByteReader
{
public:
    CByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    explicit CByteReader(const ByteVector& in) : CByteReader(in.data(), in.size()) {}

    // Each read returns false, leaving the output and the position unchanged, when the input does
    // not hold the whole value.
    bool ReadU32(uint32_t& value);
    bool ReadI32(int32_t& value);
    bool ReadBool(bool& value);
    bool ReadDouble(double& value);
    bool ReadRecord16(void* record);
    bool ReadString(CString& text);
    bool ReadBytes(void* data, size_t size);

    size_t Position() const { return m_position; }
    size_t Remaining() const { return m_size - m_position; }
    bool AtEnd() const { return m_position == m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};
