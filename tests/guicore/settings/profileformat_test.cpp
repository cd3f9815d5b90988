/*
 * Checks the profile file format against a stored version 7 file: the writer must reproduce it
 * byte for byte and the reader must recover every field from it. It also writes each older version
 * back and reads it, and rejects unknown versions, every truncation and length fields that are too
 * large. It then checks the 50-byte name field, both how it is cut and how it is rewritten in
 * place. The fixture's scratch folder and trace capture let the rename tests inspect the file on
 * disk and the error messages the code reports.
 */
#include "guicore/settings/profileformat.h"

#include "settingstesthelpers.h"
#include "support/tracecapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using ::testing::ElementsAre;

namespace {

// Content that matches the stored file: mode 1 is current with a 5-byte layout, mode 2 switches
// off one plugin, mode 3 is renamed, and there is one plugin block and one command setting. The
// other modes keep their default names.
CProfileContent GoldenContent()
{
    CProfileContent c;
    c.name = "Ann\xC3\xA9"
             "e";
    for (size_t i = 0; i < kProfileEditModeCount; ++i)
        c.modes[i].name = DefaultEditModeName(i);
    c.modes[1].layout = {7, 0, 0, 0, 42};
    c.modes[1].current = true;
    c.modes[2].switchedOffPlugins = {"VideoPC"};
    c.modes[3].name = "Zoom";
    c.pluginBlocks = {{"VideoPC", {9, 8, 7}}};
    c.commandSettings = {{"VideoPC|Create Project...|File|Projects", 0, 2, true, 0x4E, 6}};
    return c;
}

ByteVector Golden()
{
    // ReadBytes yields an empty vector when the file can't be opened, so the caller asserts
    // non-empty before comparing.
    return ReadBytes(KELVORA_TEST_DATA "/profile_v7.up");
}

} // namespace

TEST(ProfileFile, WriterProducesTheGoldenFileAndReaderReadsItBack)
{
    const ByteVector golden = Golden();
    ASSERT_FALSE(golden.empty());
    // The writer's default version must be 7, because its output has to equal the stored file
    // exactly.
    EXPECT_EQ(SerializeProfile(GoldenContent()), golden);

    CProfileContent back;
    ASSERT_TRUE(ParseProfile(golden.data(), golden.size(), back));
    EXPECT_EQ(back.version, 7u);
    EXPECT_EQ(back.name, GoldenContent().name);
    EXPECT_FALSE(back.nameOnly);
    EXPECT_EQ(back.modeCount, 10u);
    EXPECT_EQ(back.modes[1].layout, (ByteVector{7, 0, 0, 0, 42}));
    EXPECT_TRUE(back.modes[1].current);
    EXPECT_THAT(back.modes[2].switchedOffPlugins, ElementsAre("VideoPC"));
    EXPECT_EQ(back.modes[3].name, "Zoom");
    // The last mode keeps its default name; DefaultEditModeName(9) is expected to be "Edit Mode
    // 0", not "Edit Mode 10".
    EXPECT_EQ(back.modes[9].name, "Edit Mode 0");
    ASSERT_EQ(back.commandSettings.size(), 1u);
    const CProfileCommandSetting& s = back.commandSettings[0];
    EXPECT_EQ(s.key, "VideoPC|Create Project...|File|Projects");
    EXPECT_EQ(s.menuVisibility, 0u);
    EXPECT_EQ(s.toolbarVisibility, 2u);
    EXPECT_TRUE(s.userHotKey);
    EXPECT_EQ(s.keyCode, 0x4Eu);
    EXPECT_EQ(s.modifiers, 6u);
}

// Each row records what a version keeps. Version 3 has no name field and 6 modes, 4 adds the name,
// 5 has 10 modes, 6 adds command settings and 7 keeps mode names ("Zoom" at index 3).
TEST(ProfileFile, VersionsTable)
{
    struct Case
    {
        uint32_t version;
        size_t modes;
        const char* name;
        const char* mode4Name;
        size_t commandSettings;
    };
    const Case cases[] = {
        {3, 6, "Nameless Profile", "Edit Mode 4", 0},
        {4, 6,
         "Ann\xC3\xA9"
         "e",
         "Edit Mode 4", 0},
        {5, 10,
         "Ann\xC3\xA9"
         "e",
         "Edit Mode 4", 0},
        {6, 10,
         "Ann\xC3\xA9"
         "e",
         "Edit Mode 4", 1},
        {7, 10,
         "Ann\xC3\xA9"
         "e",
         "Zoom", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ByteVector bytes = SerializeProfile(GoldenContent(), c.version);
        CProfileContent back;
        ASSERT_TRUE(ParseProfile(bytes.data(), bytes.size(), back));
        EXPECT_EQ(back.version, c.version);
        EXPECT_EQ(back.modeCount, c.modes);
        EXPECT_EQ(back.name, c.name);
        // Below version 7 the custom mode name is lost and index 3 comes back with its default,
        // "Edit Mode 4".
        EXPECT_EQ(back.modes[3].name, c.mode4Name);
        // Even with only 6 modes stored, the reader fills index 9 with its default name.
        EXPECT_EQ(back.modes[9].name, "Edit Mode 0");
        EXPECT_TRUE(back.modes[1].current);
        EXPECT_THAT(back.modes[2].switchedOffPlugins, ElementsAre("VideoPC"));
        EXPECT_EQ(back.pluginBlocks.size(), 1u);
        EXPECT_EQ(back.commandSettings.size(), c.commandSettings);
    }
    // Only the low and high bytes of the little-endian version are patched, so bytes 1 and 2 stay
    // 0 from version 7; 0xFFFFFFFF really becomes 0xFF0000FF. Every value outside 3..7 must still
    // be refused.
    for (uint32_t version : {0u, 2u, 8u, 0xFFFFFFFFu}) {
        ByteVector bytes = SerializeProfile(GoldenContent(), 7);
        bytes[0] = static_cast<uint8_t>(version);
        bytes[3] = static_cast<uint8_t>(version >> 24);
        CProfileContent back;
        EXPECT_FALSE(ParseProfile(bytes.data(), bytes.size(), back)) << version;
    }
}

TEST(ProfileFile, EveryTruncationIsRejectedExceptRightAfterTheName)
{
    for (uint32_t version : {3u, 4u, 6u, 7u}) {
        const ByteVector whole = SerializeProfile(GoldenContent(), version);
        // Version 3 starts with its 4-byte version and no name, so its name ends at offset 4;
        // later versions add a 50-byte name field, which ends at 4 + 50 = 54.
        const size_t nameEnd = version == 3 ? 4 : 54;
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            ByteVector part(whole.begin(), whole.begin() + static_cast<long>(cut));
            CProfileContent content;
            // A sentinel name shows that a failed parse leaves the output untouched.
            content.name = "untouched";
            bool ok = ParseProfile(part.data(), part.size(), content);
            // A file cut exactly after the name is accepted as a name-only file, as
            // ReadProfileName needs.
            if (cut == nameEnd) {
                EXPECT_TRUE(ok && content.nameOnly) << version << " " << cut;
            } else {
                EXPECT_FALSE(ok) << version << " " << cut;
                EXPECT_EQ(content.name, "untouched");
            }
        }
    }
}

TEST(ProfileFile, HostileCountsAndLengthsFail)
{
    const ByteVector golden = Golden();
    // Setting the high byte at 54 + 3 turns the little-endian u32 length into at least 0x7F000000,
    // far more than the file holds.
    const size_t layoutLength = 54; // the first mode's layout length follows the name
    ByteVector bigLayout = golden;
    bigLayout[layoutLength + 3] = 0x7F;
    // The command count is the last record's start minus four.
    ByteVector bigCount = golden;
    // The one command record is a 4-byte key length, the 39-byte key and five 4-byte fields: 63
    // bytes. Its count sits just before it.
    const size_t recordSize = 4 + 39 + 5 * 4;
    const size_t countAt = golden.size() - recordSize - 4;
    ASSERT_EQ(golden[countAt], 1);
    // Each count claims more records than the bytes that follow; 0xFFFFFFFF patched this way reads
    // as 0xFF0000FF, and 0x10000000 would overflow a size computed in 32 bits.
    for (uint32_t count : {2u, 0xFFFFFFFFu, 0x10000000u}) {
        bigCount[countAt] = static_cast<uint8_t>(count);
        bigCount[countAt + 3] = static_cast<uint8_t>(count >> 24);
        CProfileContent content;
        EXPECT_FALSE(ParseProfile(bigCount.data(), bigCount.size(), content)) << count;
    }
    CProfileContent content;
    EXPECT_FALSE(ParseProfile(bigLayout.data(), bigLayout.size(), content));
}

TEST(ProfileFile, NameFieldIsReadWithinItsFiftyBytesAndWrittenAtACharacterBoundary)
{
    ByteVector bytes = Golden();
    // A name field full of 50 non-zero bytes has no terminator; the reader must still stop at the
    // field's end.
    std::fill(bytes.begin() + 4, bytes.begin() + 54, 'x');
    CProfileContent content;
    ASSERT_TRUE(ParseProfile(bytes.data(), bytes.size(), content));
    EXPECT_EQ(content.name.ToStdString(), std::string(50, 'x'));

    // CutProfileName keeps at most 49 bytes, so a terminator still fits in the 50-byte field.
    EXPECT_EQ(CutProfileName(CString(std::string(60, 'a'))).ToStdString(), std::string(49, 'a'));
    // 48 ASCII bytes and a two-byte character: the character would end at byte 50.
    std::string split = std::string(48, 'a') + "\xC3\xA9";
    EXPECT_EQ(CutProfileName(CString(split)).ToStdString(), std::string(48, 'a'));
    std::string fits = std::string(47, 'a') + "\xC3\xA9";
    EXPECT_EQ(CutProfileName(CString(fits)).ToStdString(), fits);
    // Written and read back, an over-long name comes back cut, never past the field.
    CProfileContent longName = GoldenContent();
    // The over-long name is cut on writing at the same boundary as CutProfileName: 48 bytes.
    longName.name = CString(split + "tail");
    ByteVector written = SerializeProfile(longName);
    ASSERT_TRUE(ParseProfile(written.data(), written.size(), content));
    EXPECT_EQ(content.name.ToStdString(), std::string(48, 'a'));
}

// Each test gets its own temporary folder and captures trace errors.
class ProfileNameFileTest : public ::testing::Test
{
protected:
    CScratchFolder m_folder;
    CTraceCapture m_trace;
};

TEST_F(ProfileNameFileTest, RenameTouchesOnlyTheNameField)
{
    const std::string path = m_folder / "p.up";
    WriteBytes(path, Golden());
    // WriteProfileName must patch only bytes 4..53, zero-padding after the new name, and leave
    // every other byte of the file as it was.
    ASSERT_TRUE(WriteProfileName(path, "Zoom work"));
    ByteVector after = ReadBytes(path);
    ByteVector expected = Golden();
    std::fill(expected.begin() + 4, expected.begin() + 54, 0);
    std::memcpy(expected.data() + 4, "Zoom work", 9);
    EXPECT_EQ(after, expected);
    CString name;
    ASSERT_TRUE(ReadProfileName(path, name));
    EXPECT_EQ(name, "Zoom work");
    // No temporary or backup file may remain beside the profile.
    EXPECT_THAT(m_folder.Files(), ElementsAre("p.up"));
}

// A version 3 file has no name field to patch, so renaming rewrites the whole file as version 7
// while keeping its layouts, plugins and default mode names.
TEST_F(ProfileNameFileTest, RenamingAVersion3FileRewritesItAsVersion7)
{
    const std::string path = m_folder / "old.up";
    WriteBytes(path, SerializeProfile(GoldenContent(), 3));
    CString name;
    ASSERT_TRUE(ReadProfileName(path, name));
    EXPECT_EQ(name, "Nameless Profile");

    ASSERT_TRUE(WriteProfileName(path, "Renamed"));
    ByteVector bytes = ReadBytes(path);
    CProfileContent content;
    ASSERT_TRUE(ParseProfile(bytes.data(), bytes.size(), content));
    EXPECT_EQ(content.version, 7u);
    EXPECT_EQ(content.name, "Renamed");
    EXPECT_EQ(content.modes[1].layout, (ByteVector{7, 0, 0, 0, 42}));
    EXPECT_THAT(content.modes[2].switchedOffPlugins, ElementsAre("VideoPC"));
    EXPECT_EQ(content.modes[6].name, "Edit Mode 7");
}

TEST_F(ProfileNameFileTest, UnreadableFilesAreReported)
{
    // Every failure below must leave the name at "keep".
    CString name = "keep";
    EXPECT_FALSE(ReadProfileName(m_folder / "none.up", name));
    EXPECT_TRUE(m_trace.HasError("Nepodarilo se otevrit " + m_folder / "none.up"));
    // The file's 6 bytes hold the version and only 2 of the 50 name bytes, so reading it fails
    // with a read error.
    WriteBytes(m_folder / "short.up", {7, 0, 0, 0, 'a', 'b'});
    EXPECT_FALSE(ReadProfileName(m_folder / "short.up", name));
    EXPECT_TRUE(m_trace.HasError("Chyba cteni k souboru " + m_folder / "short.up"));
    WriteBytes(m_folder / "tiny.up", {7, 0});
    EXPECT_FALSE(ReadProfileName(m_folder / "tiny.up", name));
    // Writing to a file that is too short fails with an access error and leaves its bytes
    // unchanged.
    EXPECT_FALSE(WriteProfileName(m_folder / "short.up", "x"));
    EXPECT_TRUE(m_trace.HasError("Chyba pri pristupu k souboru " + m_folder / "short.up"));
    EXPECT_EQ(ReadBytes(m_folder / "short.up"), (ByteVector{7, 0, 0, 0, 'a', 'b'}));
    EXPECT_EQ(name, "keep");
}
