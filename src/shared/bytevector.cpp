/*
 * Implements the little-endian writer, which appends to a caller-owned vector, and the
 * bounds-checked reader, which walks a fixed buffer with a position. Wider values are built from
 * bytes and 32-bit halves, so the layout does not depend on the host's byte order. A failed read
 * leaves the reader's position as it was.
 */
#include "shared/bytevector.h"

#include <cstring>

void CByteWriter::WriteBytes(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_out.insert(m_out.end(), bytes, bytes + size);
}

void CByteWriter::WriteU32(uint32_t value)
{
    // Example: 0x11223344 is written as the bytes 44 33 22 11.
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    WriteBytes(bytes, 4);
}

void CByteWriter::WriteBool(bool value)
{
    m_out.push_back(value ? 1 : 0);
}

void CByteWriter::WriteDouble(double value)
{
    uint64_t bits;
    // The double's bits are copied unchanged and written as two 32-bit words, low half first.
    std::memcpy(&bits, &value, 8);
    WriteU32(static_cast<uint32_t>(bits));
    WriteU32(static_cast<uint32_t>(bits >> 32));
}

void CByteWriter::WriteRecord16(const void* record)
{
    WriteBytes(record, 16);
}

void CByteWriter::WriteString(std::string_view text)
{
    // The 32-bit length prefix is followed by the bytes with no terminator.
    WriteU32(static_cast<uint32_t>(text.size()));
    WriteBytes(text.data(), text.size());
}

bool CByteReader::ReadBytes(void* data, size_t size)
{
    if (size > Remaining())
        return false;
    // The copy is skipped for zero bytes because data may then be null.
    if (size)
        std::memcpy(data, m_data + m_position, size);
    m_position += size;
    return true;
}

bool CByteReader::ReadU32(uint32_t& value)
{
    uint8_t b[4];
    if (!ReadBytes(b, 4))
        return false;
    // b[3] is widened to unsigned first, because shifting a promoted int value of 0x80 or more by
    // 24 would overflow.
    value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

bool CByteReader::ReadI32(int32_t& value)
{
    uint32_t u;
    if (!ReadU32(u))
        return false;
    value = static_cast<int32_t>(u);
    return true;
}

bool CByteReader::ReadBool(bool& value)
{
    uint8_t b;
    if (!ReadBytes(&b, 1))
        return false;
    value = b != 0;
    return true;
}

bool CByteReader::ReadDouble(double& value)
{
    // Both halves are checked at once, so the two reads below cannot fail halfway and leave the
    // position moved.
    if (Remaining() < 8)
        return false;
    uint32_t lo, hi;
    ReadU32(lo);
    ReadU32(hi);
    uint64_t bits = (static_cast<uint64_t>(hi) << 32) | lo;
    std::memcpy(&value, &bits, 8);
    return true;
}

bool CByteReader::ReadRecord16(void* record)
{
    return ReadBytes(record, 16);
}

bool CByteReader::ReadString(CString& text)
{
    size_t start = m_position;
    uint32_t length;
    if (!ReadU32(length))
        return false;
    // The length is checked against the bytes left before anything is allocated. The position is
    // rewound past the prefix, so a failed read moves nothing.
    if (length > Remaining()) {
        m_position = start;
        return false;
    }
    text = CString(reinterpret_cast<const char*>(m_data + m_position), length);
    m_position += length;
    return true;
}
