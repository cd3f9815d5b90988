/*
 * Checks the binary writer and reader: values are stored little-endian, strings as a u32 length
 * followed by the bytes, and a 16-byte record as raw bytes. A read that doesn't fit in the
 * remaining bytes must fail without moving the position or changing its output.
 */
#include "shared/bytevector.h"

#include <gtest/gtest.h>

TEST(ByteVector, RoundTripsLittleEndian)
{
    ByteVector bytes;
    CByteWriter w(bytes);
    w.WriteU32(0x01020304);
    w.WriteBool(true);
    w.WriteDouble(-2.5);
    uint8_t id[16];
    for (int i = 0; i < 16; ++i)
        id[i] = static_cast<uint8_t>(i);
    w.WriteRecord16(id);
    w.WriteString(CString("abc"));
    // 4 (u32) + 1 (bool) + 8 (double) + 16 (record) + 4 + 3 (string length and "abc") = 36 bytes.
    ASSERT_EQ(bytes.size(), 4u + 1 + 8 + 16 + 4 + 3);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[3], 1);

    CByteReader r(bytes);
    uint32_t u;
    bool b;
    double d;
    uint8_t back[16];
    CString s;
    ASSERT_TRUE(r.ReadU32(u) && r.ReadBool(b) && r.ReadDouble(d) && r.ReadRecord16(back) &&
                r.ReadString(s));
    EXPECT_EQ(u, 0x01020304u);
    EXPECT_TRUE(b);
    EXPECT_EQ(d, -2.5);
    EXPECT_EQ(back[15], 15);
    EXPECT_EQ(s, "abc");
    EXPECT_TRUE(r.AtEnd());
}

TEST(ByteVector, ShortInputFailsWithoutMovingOrAllocating)
{
    // A string length of 4 GiB - 1 with three bytes behind it must not allocate or read.
    ByteVector bytes = {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'};
    CByteReader r(bytes);
    CString s("keep");
    EXPECT_FALSE(r.ReadString(s));
    EXPECT_EQ(s, "keep");
    EXPECT_EQ(r.Position(), 0u);
    double d;
    // 7 bytes remain and a double needs 8, so this read fails too.
    EXPECT_FALSE(r.ReadDouble(d));
    uint32_t u;
    EXPECT_TRUE(r.ReadU32(u));
    EXPECT_FALSE(r.ReadU32(u));
    // The failed second ReadU32 leaves the 3 remaining bytes in place.
    EXPECT_EQ(r.Remaining(), 3u);
}
