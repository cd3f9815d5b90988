// The project file format: byte-exact golden files, a round trip, and a table of damaged files
// that each fail with their message and leave the contents untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "videopc/projectfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the value as four bytes, least significant first, so 0x00000100 becomes 00 01 00 00.
void AppendU32(Bytes& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// Copies the characters only, with no length prefix and no terminating NUL.
void AppendText(Bytes& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// Builds the expected file by hand: version 1, then the source's length and text, then for each
// record its name length, name, data length and data, then a zero u32. Every record passed is
// written, empty ones too, so callers pass only the records Build is expected to keep.
Bytes Golden(const std::string& source, const std::vector<std::pair<std::string, Bytes>>& records)
{
    Bytes bytes;
    AppendU32(bytes, 1);
    AppendU32(bytes, uint32_t(source.size()));
    AppendText(bytes, source);
    for (const auto& [name, data] : records) {
        AppendU32(bytes, uint32_t(name.size()));
        AppendText(bytes, name);
        AppendU32(bytes, uint32_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    // A zero where the next name length would be ends the records.
    AppendU32(bytes, 0);
    return bytes;
}

TEST(ProjectFile, AProjectWithoutRecordsIsVersionSourceAndTerminator)
{
    CProjectContents contents;
    contents.source = "/videos/hand.avi";
    const Bytes written = ProjectFile::Build(contents);
    EXPECT_EQ(written, Golden("/videos/hand.avi", {}));
    // 4 for the version, 4 for the length, 16 characters of "/videos/hand.avi" and 4 for the
    // terminator give 28 bytes.
    EXPECT_EQ(written.size(), 4u + 4u + 16u + 4u);
}

TEST(ProjectFile, RecordsRoundTripInOrderAndEmptyOnesAreLeftOut)
{
    CProjectContents contents;
    contents.source = "dv:Camera";
    contents.records.push_back({"Kelvora", {1, 2, 3}});
    contents.records.push_back({"Empty", {}});
    contents.records.push_back({"Other", {9}});
    const Bytes written = ProjectFile::Build(contents);
    // The expected bytes leave out "Empty": Build drops records with no data and keeps the others
    // in their order.
    EXPECT_EQ(written, Golden("dv:Camera", {{"Kelvora", {1, 2, 3}}, {"Other", {9}}}));

    CProjectContents read;
    std::string error;
    ASSERT_TRUE(ProjectFile::Parse(written.data(), written.size(), read, error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(read.source, "dv:Camera");
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[0].name, "Kelvora");
    EXPECT_EQ(read.records[0].data, (Bytes{1, 2, 3}));
    EXPECT_EQ(read.records[1].name, "Other");
}

TEST(ProjectFile, DamagedFilesFailWithTheirMessage)
{
    const std::string invalid = ProjectFile::kInvalidFile;
    const std::string version = ProjectFile::kUnsupportedVersion;
    // Offsets in good: 0 version, 4 source length 5, 8 "a.avi", 13 name length 7, 17 "Kelvora", 24
    // data length 3, 28 the three data bytes, 31 terminator, 35 bytes in all. The patched and
    // truncated cases below use these offsets.
    const Bytes good = Golden("a.avi", {{"Kelvora", {1, 2, 3}}});
    auto truncated = [&](size_t size) { return Bytes(good.begin(), good.begin() + size); };
    // Returns a copy of good with a u32 overwritten at offset, stored least significant byte first
    // as AppendU32 stores it.
    auto patched = [&](size_t offset, uint32_t value) {
        Bytes bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = uint8_t(value >> (8 * i));
        return bytes;
    };
    Bytes trailing = good;
    trailing.push_back(0);
    // Constructed with an explicit length so that the NUL stays inside the three-byte source.
    Bytes nulInSource = Golden(std::string("a\0b", 3), {});

    // Fewer than four bytes, or a version other than 1, report the unsupported version, and every
    // later damage reports an invalid file. For example, data length 4 at offset 24 takes bytes 28
    // to 31, which leaves only three bytes where the terminator should be.
    const struct
    {
        const char* what;
        Bytes bytes;
        std::string message;
    } cases[] = {
        {"empty", {}, version},
        {"three bytes", {1, 0, 0}, version},
        {"version 2", patched(0, 2), version},
        {"only the version", truncated(4), invalid},
        {"source length past the end", patched(4, 100), invalid},
        {"source length 0xFFFFFFFF", patched(4, 0xFFFFFFFF), invalid},
        {"source cut short", truncated(10), invalid},
        {"no terminator", truncated(good.size() - 4), invalid},
        {"name length past the end", patched(13, 1000), invalid},
        {"name length 0xFFFFFFFF", patched(13, 0xFFFFFFFF), invalid},
        {"data length past the end", patched(24, 4), invalid},
        {"data length 0xFFFFFFFF", patched(24, 0xFFFFFFFF), invalid},
        {"record cut in its name", truncated(18), invalid},
        {"bytes after the terminator", trailing, invalid},
        {"NUL inside the source", nulInSource, invalid},
    };
    // Each parse starts from contents holding "kept" and no records, so a failed parse must leave
    // the caller's object as it was and not half filled.
    for (const auto& c : cases) {
        CProjectContents contents;
        contents.source = "kept";
        std::string error;
        EXPECT_FALSE(ProjectFile::Parse(c.bytes.data(), c.bytes.size(), contents, error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_EQ(contents.source, "kept") << c.what;
        EXPECT_TRUE(contents.records.empty()) << c.what;
    }
}

TEST(ProjectFile, ARecordOfAnUnknownListenerIsReadLikeAnyOther)
{
    // Names other than this application's are read like any other. A record with empty data is
    // kept on reading, even though Build would leave such a record out.
    const Bytes bytes = Golden("x.avi", {{"Someone Else", {7, 7}}, {"Kelvora", {}}});
    CProjectContents contents;
    std::string error;
    ASSERT_TRUE(ProjectFile::Parse(bytes.data(), bytes.size(), contents, error));
    ASSERT_EQ(contents.records.size(), 2u);
    EXPECT_EQ(contents.records[0].name, "Someone Else");
    EXPECT_TRUE(contents.records[1].data.empty());
}

} // namespace
