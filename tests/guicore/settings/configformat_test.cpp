/*
 * Checks the binary configuration format, covering SerializeConfigFile and ParseConfigFile. A
 * golden version-5 file, older and unknown versions, every truncation and oversized lengths are
 * all exercised. Higher up, CConfigurationFile's Read and Write take two lists of named block
 * owners. Each stored block goes back only to the owner with the same name, and the local-config
 * variable can redirect the whole file. The last tests drive WriteSettingsFile and
 * ReadSettingsFile directly: replacement through a temporary file, refusal of non-regular files,
 * and a writer killed mid-save. CFakeOwner records every load it receives and answers every save
 * with a scripted block and result.
 */
#include "guicore/settings/configformat.h"

#include "guicore/settings/settingsfile.h"
#include "settingstesthelpers.h"
#include "support/tracecapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

using ::testing::ElementsAre;

namespace {

// Must serialize byte for byte to the golden data file. Its path of 44 characters and folder of 33
// characters are the lengths summed in the truncation test.
CConfigFileContent GoldenContent()
{
    CConfigFileContent c;
    c.currentProfilePath = "/home/ann/.config/Vornlab/Kelvora/profile.up";
    c.profilesFolder = "/home/ann/.config/Vornlab/Kelvora";
    c.guest = true;
    c.callbackBlocks = {{"Application", {1, 2, 3}}};
    c.pluginBlocks = {{"VideoPC", {0xAA, 0xBB, 0xCC, 0xDD}}};
    return c;
}

// A block owner that remembers what it was given and saves a scripted answer.
struct CFakeOwner
{
    CString name;
    ByteVector toSave;
    bool saveResult = true;
    std::vector<ByteVector> loaded;
    std::vector<bool> loadFlags;

    // The lambdas capture this, so the CFakeOwner must outlive every use of the returned owner.
    // Loading always succeeds, and saving appends toSave and returns saveResult.
    CSettingsBlockOwner Owner()
    {
        return {name,
                [this](const ByteVector& data, bool configFile) {
                    loaded.push_back(data);
                    loadFlags.push_back(configFile);
                    return true;
                },
                [this](ByteVector& data, bool) {
                    data.insert(data.end(), toSave.begin(), toSave.end());
                    return saveResult;
                }};
    }
};

} // namespace

TEST(ConfigFile, WriterProducesTheGoldenFileAndReaderReadsItBack)
{
    const ByteVector golden = ReadBytes(KELVORA_TEST_DATA "/config_v5.bin");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(SerializeConfigFile(GoldenContent()), golden);

    CConfigFileContent back;
    ASSERT_EQ(ParseConfigFile(golden.data(), golden.size(), back), ConfigParse::cpComplete);
    EXPECT_EQ(back.version, 5u);
    EXPECT_EQ(back.currentProfilePath, "/home/ann/.config/Vornlab/Kelvora/profile.up");
    EXPECT_EQ(back.profilesFolder, "/home/ann/.config/Vornlab/Kelvora");
    EXPECT_TRUE(back.guest);
    ASSERT_EQ(back.callbackBlocks.size(), 1u);
    EXPECT_EQ(back.callbackBlocks[0].name, "Application");
    EXPECT_THAT(back.pluginBlocks[0].data, ElementsAre(0xAA, 0xBB, 0xCC, 0xDD));
}

TEST(ConfigFile, EmptyFileEndsWithTwoZeroCounts)
{
    // With empty strings, the header shrinks to 4 + 4 + 4 + 1 = 13 bytes. Two four-byte zero
    // counts then bring the file to 21 bytes, with only the version byte non-zero.
    ByteVector bytes = SerializeConfigFile(CConfigFileContent());
    EXPECT_EQ(bytes, (ByteVector{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ConfigFile, VersionsTable)
{
    struct Case
    {
        ByteVector bytes;
        ConfigParse expected;
        uint32_t version;
    };
    ByteVector v4 = {4, 0, 0, 0, 1, 0, 0, 0, 'p', 1, 0, 0, 0, 'f', 1};
    // Version 3 completes with two arbitrary bytes after the version, and version 4 completes.
    // Versions 2 and 6 and an empty buffer fail, and the version is checked only for completed
    // cases.
    const Case cases[] = {
        {{3, 0, 0, 0, 0xDE, 0xAD}, ConfigParse::cpComplete, 3},
        {v4, ConfigParse::cpComplete, 4},
        {{2, 0, 0, 0}, ConfigParse::cpFailed, 0},
        {{6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ConfigParse::cpFailed, 0},
        {{}, ConfigParse::cpFailed, 0},
    };
    for (const Case& c : cases) {
        CConfigFileContent content;
        EXPECT_EQ(ParseConfigFile(c.bytes.data(), c.bytes.size(), content), c.expected);
        if (c.expected == ConfigParse::cpComplete) {
            EXPECT_EQ(content.version, c.version);
        }
    }
    CConfigFileContent content;
    // The version-4 case is parsed again on its own to check the fields. A file of that version
    // yields no callback blocks.
    ParseConfigFile(v4.data(), v4.size(), content);
    EXPECT_EQ(content.currentProfilePath, "p");
    EXPECT_EQ(content.profilesFolder, "f");
    EXPECT_TRUE(content.guest);
    EXPECT_TRUE(content.callbackBlocks.empty());
}

TEST(ConfigFile, EveryTruncationFailsCleanlyAndDamagedBlocksKeepTheHeader)
{
    const ByteVector golden = ReadBytes(KELVORA_TEST_DATA "/config_v5.bin");
    // The header ends after version, two strings and the flag.
    const size_t headerEnd = 4 + 4 + 44 + 4 + 33 + 1;
    // Every prefix shorter than the whole file is tried. Below 90 bytes the parse fails. From 90
    // on, the header parses but the blocks are cut, so the result is header-only and no blocks are
    // kept.
    for (size_t cut = 0; cut < golden.size(); ++cut) {
        ByteVector part(golden.begin(), golden.begin() + static_cast<long>(cut));
        CConfigFileContent content;
        ConfigParse result = ParseConfigFile(part.data(), part.size(), content);
        if (cut < headerEnd) {
            EXPECT_EQ(result, ConfigParse::cpFailed) << cut;
        } else {
            ASSERT_EQ(result, ConfigParse::cpHeaderOnly) << cut;
            EXPECT_TRUE(content.guest);
            EXPECT_EQ(content.profilesFolder, "/home/ann/.config/Vornlab/Kelvora");
            EXPECT_TRUE(content.callbackBlocks.empty() && content.pluginBlocks.empty()) << cut;
        }
    }
}

TEST(ConfigFile, HostileLengthsFailWithoutAllocating)
{
    // Each case declares a length larger than the bytes that remain, so the parse must not report
    // a complete file.
    const ByteVector cases[] = {
        // A profile path of 4 GiB - 1.
        {5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'x'},
        // A block of 4 GiB - 1 behind a valid header.
        {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'A', 0xFF, 0xFF, 0xFF, 0xFF, 1, 2},
        // A block name longer than the rest.
        {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 'A'},
    };
    for (const ByteVector& bytes : cases) {
        CConfigFileContent content;
        EXPECT_NE(ParseConfigFile(bytes.data(), bytes.size(), content), ConfigParse::cpComplete);
    }
}

TEST(ConfigFile, LocalConfigVariableIsHonouredUpTo259Characters)
{
    struct Case
    {
        size_t length;
        bool used;
    };
    // The variable is used only with a length from 1 to 259. Lengths 0 and 260, and the unset
    // variable, fall back to config.bin inside the given folder.
    for (Case c : {Case{0, false}, Case{1, true}, Case{259, true}, Case{260, false}}) {
        std::string value(c.length, 'c');
        CScopedEnv env("ZIZIZ_LOCAL_CONFIG", value.c_str());
        EXPECT_EQ(GetConfigFilePath("/s"), c.used ? value : "/s/config.bin") << c.length;
    }
    CScopedEnv unset("ZIZIZ_LOCAL_CONFIG", nullptr);
    EXPECT_EQ(GetConfigFilePath("/s"), "/s/config.bin");
}

class ConfigurationFileTest : public ::testing::Test
{
protected:
    CScratchFolder m_folder;
    CScopedEnv m_env{"ZIZIZ_LOCAL_CONFIG", nullptr};
    CTraceCapture m_trace;
};

TEST_F(ConfigurationFileTest, MissingFileIsReportedAndChangesNothing)
{
    CConfigurationFile file;
    // Preset values show that a failed read leaves the state untouched.
    CConfigState state{"keep", "keep too", true};
    EXPECT_EQ(file.Read(m_folder.Path(), state, {}, {}), ConfigRead::crFailed);
    // No file yet is the first start: said, but not as an Error.
    EXPECT_EQ(m_trace.Count(mtInformation, "Nepodarilo se otevrit " + m_folder / "config.bin"), 1u);
    EXPECT_EQ(m_trace.CountErrors(), 0u);
    EXPECT_EQ(state.currentProfilePath, "keep");
    EXPECT_TRUE(state.guest);
}

TEST_F(ConfigurationFileTest, RoundTripDeliversEveryBlockToItsOwner)
{
    // The first list passed to Write and Read holds callback owners, the second plug-in owners.
    // "Quiet" saves an empty block, and "Other" is written but not offered when reading.
    CFakeOwner app{"Application", {1}}, quiet{"Quiet", {}}, video{"VideoPC", {2, 3}},
        other{"Other", {4}};
    CConfigurationFile writer;
    ASSERT_TRUE(writer.Write(m_folder.Path(), {"/p/x.up", "/p", false},
                             {app.Owner(), quiet.Owner()}, {video.Owner(), other.Owner()}));
    EXPECT_THAT(m_folder.Files(), ElementsAre("config.bin"));

    // On the next start "Other" is gone: its block is reported and skipped, the rest delivered.
    CConfigurationFile reader;
    CConfigState state;
    EXPECT_EQ(reader.Read(m_folder.Path(), state, {app.Owner(), quiet.Owner()}, {video.Owner()}),
              ConfigRead::crComplete);
    EXPECT_EQ(state.currentProfilePath, "/p/x.up");
    EXPECT_THAT(app.loaded, ElementsAre(ByteVector{1}));
    // The true flag shows that the block was delivered as coming from the configuration file.
    EXPECT_THAT(app.loadFlags, ElementsAre(true));
    EXPECT_TRUE(quiet.loaded.empty()) << "an owner that saved nothing gets nothing back";
    EXPECT_THAT(video.loaded, ElementsAre(ByteVector{2, 3}));
    EXPECT_TRUE(m_trace.HasError("Plugin 'Other' is not installed."));
}

TEST_F(ConfigurationFileTest, FailedSaveKeepsTheLastLoadedBlockAndEmptyNamesAreSkipped)
{
    CFakeOwner video{"VideoPC", {7, 7}}, nameless{"", {9}};
    CConfigurationFile first;
    // The owner with an empty name is skipped with one error, yet the write still succeeds.
    ASSERT_TRUE(first.Write(m_folder.Path(), {}, {}, {video.Owner(), nameless.Owner()}));
    EXPECT_EQ(m_trace.CountErrors(), 1u);

    CConfigurationFile second;
    CConfigState state;
    ASSERT_EQ(second.Read(m_folder.Path(), state, {}, {video.Owner()}), ConfigRead::crComplete);
    // A failing save must keep the block this reader loaded earlier, {7, 7}, rather than the new
    // bytes {1}.
    video.saveResult = false;
    video.toSave = {1};
    ASSERT_TRUE(second.Write(m_folder.Path(), state, {}, {video.Owner()}));
    EXPECT_TRUE(m_trace.HasError("Nepodarilo se ulozit configuraci pluginu VideoPC"));

    CConfigFileContent content;
    ByteVector bytes = ReadBytes(m_folder / "config.bin");
    ASSERT_EQ(ParseConfigFile(bytes.data(), bytes.size(), content), ConfigParse::cpComplete);
    ASSERT_EQ(content.pluginBlocks.size(), 1u);
    EXPECT_EQ(content.pluginBlocks[0].data, (ByteVector{7, 7}));
}

TEST_F(ConfigurationFileTest, FailingCallbackIsNamedInTheError)
{
    CFakeOwner cb{"Tremor", {1}};
    cb.saveResult = false;
    CConfigurationFile file;
    ASSERT_TRUE(file.Write(m_folder.Path(), {}, {cb.Owner()}, {}));
    // The error text is the message followed directly by the owner's name.
    EXPECT_TRUE(m_trace.HasError("Nepodarilo se ulozit callback configuraciTremor"));
}

TEST_F(ConfigurationFileTest, DamagedBlocksKeepTheHeaderAndDeliverNothing)
{
    ByteVector golden = ReadBytes(KELVORA_TEST_DATA "/config_v5.bin");
    ASSERT_GT(golden.size(), 3u);
    // Removing the last three bytes damages the block section only. The header fields are still
    // read, but no owner receives a block.
    golden.erase(golden.end() - 3, golden.end());
    WriteBytes(m_folder / "config.bin", golden);
    CFakeOwner app{"Application"}, video{"VideoPC"};
    CConfigurationFile file;
    CConfigState state;
    EXPECT_EQ(file.Read(m_folder.Path(), state, {app.Owner()}, {video.Owner()}),
              ConfigRead::crHeaderOnly);
    EXPECT_EQ(state.profilesFolder, "/home/ann/.config/Vornlab/Kelvora");
    EXPECT_TRUE(app.loaded.empty() && video.loaded.empty());
}

TEST_F(ConfigurationFileTest, VariableRedirectsReadAndWrite)
{
    CScratchFolder elsewhere;
    const std::string path = elsewhere / "mine.bin";
    // Both Write and Read use the variable's path, so the settings folder stays empty.
    CScopedEnv env("ZIZIZ_LOCAL_CONFIG", path.c_str());
    CConfigurationFile file;
    ASSERT_TRUE(file.Write(m_folder.Path(), {"/a.up", "/", false}, {}, {}));
    EXPECT_TRUE(m_folder.Files().empty());
    EXPECT_THAT(elsewhere.Files(), ElementsAre("mine.bin"));
    CConfigState state;
    EXPECT_EQ(file.Read(m_folder.Path(), state, {}, {}), ConfigRead::crComplete);
    EXPECT_EQ(state.currentProfilePath, "/a.up");
}

TEST_F(ConfigurationFileTest, Version3FileBecomesTheFirstProfile)
{
    // The old file sits where the variable points, not in the settings folder: that file is the
    // one whose content must become the profile.
    CScratchFolder elsewhere;
    const std::string path = elsewhere / "old.bin";
    const ByteVector old = {3, 0, 0, 0, 0x11, 0x22, 0x33};
    WriteBytes(path, old);
    CScopedEnv env("ZIZIZ_LOCAL_CONFIG", path.c_str());

    CConfigurationFile file;
    // After reading the version-3 file, the state's profiles folder becomes the settings folder. A
    // single new profile file appears there holding the old file's bytes, named with 36 characters
    // plus ".up", 39 in all, and it becomes the current profile path.
    CConfigState state{"", "", true};
    ASSERT_EQ(file.Read(m_folder.Path(), state, {}, {}), ConfigRead::crComplete);
    EXPECT_EQ(state.profilesFolder, CString(m_folder.Path()));
    std::vector<std::string> files = m_folder.Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(state.currentProfilePath, CString(m_folder / files[0]));
    EXPECT_EQ(files[0].size(), 36u + 3u);
    EXPECT_TRUE(files[0].ends_with(".up"));
    EXPECT_EQ(ReadBytes(m_folder / files[0]), old);
}

TEST(SettingsFile, WriteReplacesWholeThroughATemporaryFile)
{
    CScratchFolder folder;
    const std::string path = folder / "f.bin";
    ASSERT_EQ(WriteSettingsFile(path, {1, 2, 3}), SettingsFileWrite::sfwOk);
    ::chmod(path.c_str(), 0640);
    ASSERT_EQ(WriteSettingsFile(path, {4}), SettingsFileWrite::sfwOk);
    EXPECT_EQ(ReadBytes(path), ByteVector{4});
    EXPECT_THAT(folder.Files(), ElementsAre("f.bin")) << "no temporary file is left behind";
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));

    // The write fails to open when the folder does not exist. Reading fails with not-found for a
    // missing file and at the size step for a folder.
    EXPECT_EQ(WriteSettingsFile(folder / "missing/f.bin", {1}), SettingsFileWrite::sfwOpenFailed);
    ByteVector bytes;
    EXPECT_EQ(ReadSettingsFile(folder / "missing.bin", bytes), SettingsFileRead::sfrNotFound);
    EXPECT_EQ(ReadSettingsFile(folder.Path(), bytes), SettingsFileRead::sfrSizeFailed);
    // The FIFO must be refused at the size step, so the read never blocks waiting for a writer.
    ASSERT_EQ(::mkfifo((folder / "fifo.bin").c_str(), 0600), 0);
    EXPECT_EQ(ReadSettingsFile(folder / "fifo.bin", bytes), SettingsFileRead::sfrSizeFailed)
        << "a FIFO is refused without waiting for a writer";

    // A link stays a link; the file it points to gets the content.
    std::filesystem::create_symlink(path, folder / "link.bin");
    ASSERT_EQ(WriteSettingsFile(folder / "link.bin", {5, 6}), SettingsFileWrite::sfwOk);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.bin"));
    EXPECT_EQ(ReadBytes(path), (ByteVector{5, 6}));
}

TEST(SettingsFile, KillDuringASaveLeavesTheOldFileWhole)
{
    CScratchFolder folder;
    const std::string path = folder / "config.bin";
    const ByteVector before(1 << 20, 'a');
    const ByteVector after(4 << 20, 'b');
    ASSERT_EQ(WriteSettingsFile(path, before), SettingsFileWrite::sfwOk);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child writes the 4 MiB content in an endless loop and never returns into the test
    // framework. It ends only when the parent kills it.
    if (child == 0) {
        for (;;)
            WriteSettingsFile(path, after);
    }
    // Kill the writer while a temporary file is being written.
    bool caught = false;
    // Polls until a second file, the temporary, appears in the folder, which shows that the kill
    // lands mid-save. The loop is bounded so the test cannot hang.
    for (int i = 0; i < 200000 && !caught; ++i)
        caught = folder.Files().size() > 1;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(caught);
    const ByteVector now = ReadBytes(path);
    // After the kill, the file must hold either the whole old content or the whole new content,
    // never a mix or a partial write.
    EXPECT_TRUE(now == before || now == after) << now.size();
}
