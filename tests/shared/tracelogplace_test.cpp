// Where the trace log goes when the program folder cannot be written (an installed program).
#include "platform/paths.h"
#include "processhelpers.h"
#include "shared/trace.h"
#include "shared/tracefile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace TestHelpers;
namespace fs = std::filesystem;

namespace {

// Registered as a gtest global environment, so its TearDown runs once, after every test in the
// program has finished, and calls RemoveLeftoverSharedObjects then.
class LeftoverCleanup : public ::testing::Environment
{
public:
    void TearDown() override { RemoveLeftoverSharedObjects(); }
};
// The call runs during static initialisation, before main starts the tests; gtest takes ownership
// of the environment, and the pointer is kept only so that the call happens.
[[maybe_unused]] auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new LeftoverCleanup);

// Reads the whole file in binary; a file that cannot be opened yields an empty string, so callers
// treat it as not yet holding the text.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Polls every 10 ms for at most 10 seconds. This is needed because a trace server in another
// process may write its lines after Disconnect has returned here.
bool WaitForText(const std::string& path, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadFile(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Sets or unsets an environment variable for one test and restores it afterwards.
class CEnvironment
{
public:
    // The old value is read before Set runs (nullopt if the variable was absent), so the
    // destructor can restore it exactly, unsetting it again when it had not existed.
    CEnvironment(const char* name, std::optional<std::string> value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        Set(value);
    }
    ~CEnvironment() { Set(m_old); }
    // Copying is forbidden, since two copies would both restore the variable when destroyed.
    CEnvironment(const CEnvironment&) = delete;
    CEnvironment& operator=(const CEnvironment&) = delete;

private:
    void Set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(m_name, value->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* m_name;
    std::optional<std::string> m_old;
};

// A scratch folder of the test's own, removed with everything in it (read-only parts included).
class TraceLogPlace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "kvtraceplace-XXXXXX";
        // mkdtemp replaces the XXXXXX suffix in place with a unique one and creates the folder; if
        // it fails, the ASSERT ends the test before scratch is used.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
    }
    // Adds owner read, write and execute to every entry first, so that remove_all can enter and
    // delete the folders and files the tests chmod to 0555 or 0444; the error_code overloads keep
    // teardown from throwing.
    void TearDown() override
    {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(scratch, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(scratch, ec);
    }
    // A folder below the scratch folder, with its trailing '/' like the program folder's.
    std::string Folder(const std::string& name) const
    {
        // create_directories creates any missing levels and accepts a folder that already exists.
        fs::create_directories(scratch + "/" + name);
        return scratch + "/" + name + "/";
    }
    // The temporary stream closes at the end of the statement, leaving a small non-empty file.
    void MakeFile(const std::string& path) const { std::ofstream(path) << "in the way"; }

    std::string scratch;
};

const std::string kName = "placetest";
// The log's file name, "trace-placetest.csv", which ChoosePlace is expected to put below either
// folder.
const std::string kFile = "trace-" + kName + ".csv";

} // namespace

// Every way the program folder can refuse the file that also holds for root, who writes whatever
// the permissions say.
TEST_F(TraceLogPlace, ProgramFolderWhenWritableElseTheUserStateFolder)
{
    // Redirects the state folder into scratch, so every fallback lands in "<scratch>/state" and is
    // removed with it.
    const CEnvironment state("XDG_STATE_HOME", scratch + "/state");
    const std::string fallback = scratch + "/state/Vornlab/Kelvora/" + kFile;
    struct Case
    {
        const char* what;
        std::function<std::string()> programFolder; // prepares it
        bool fallsBack;
    };
    const Case cases[] = {
        {"writable folder", [&] { return Folder("writable"); }, false},
        {"an old log that can be written",
         [&] {
             const std::string folder = Folder("old");
             MakeFile(folder + kFile);
             return folder;
         },
         false},
        {"missing folder", [&] { return scratch + "/missing/"; }, true},
        {"a file where the folder should be",
         [&] {
             MakeFile(scratch + "/file");
             return scratch + "/file/";
         },
         true},
        {"a folder where the log should be",
         [&] {
             const std::string folder = Folder("taken");
             fs::create_directory(folder + kFile);
             return folder;
         },
         true},
    };
    // All cases share one scratch and state folder. The two cases that keep the program folder
    // come first, so their check that no state folder exists runs before any fallback case creates
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = c.programFolder();
        const CTraceFile::Place place = CTraceFile::ChoosePlace(folder, kName);
        if (c.fallsBack) {
            EXPECT_EQ(place.path, fallback);
            // ChoosePlace must create the missing Vornlab/Kelvora levels and the file itself, not
            // just name the path.
            EXPECT_TRUE(fs::is_regular_file(fallback)) << "the folder levels were not created";
            EXPECT_NE(place.refused.find(folder + kFile), std::string::npos) << place.refused;
        } else {
            EXPECT_EQ(place.path, folder + kFile);
            EXPECT_FALSE(fs::exists(scratch + "/state")) << "the state folder was not needed";
        }
    }
}

TEST_F(TraceLogPlace, ReadOnlyFolderOrLogFallsBack)
{
    // Permission bits do not stop root, so these two cases only hold for other users.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders and files; the cases that hold for "
                        "root are in ProgramFolderWhenWritableElseTheUserStateFolder";
    const CEnvironment state("XDG_STATE_HOME", scratch + "/state");
    const std::string readOnlyFolder = Folder("installed");
    // 0555 allows listing and entering the folder but not creating the log in it.
    ASSERT_EQ(::chmod(readOnlyFolder.c_str(), 0555), 0);
    const std::string readOnlyLog = Folder("oldlog");
    MakeFile(readOnlyLog + kFile);
    ASSERT_EQ(::chmod((readOnlyLog + kFile).c_str(), 0444), 0);
    for (const std::string& folder : {readOnlyFolder, readOnlyLog}) {
        SCOPED_TRACE(folder);
        const CTraceFile::Place place = CTraceFile::ChoosePlace(folder, kName);
        EXPECT_EQ(place.path, scratch + "/state/Vornlab/Kelvora/" + kFile);
        // The refusal carries the system's error text, here the one for EACCES.
        EXPECT_NE(place.refused.find("Permission denied"), std::string::npos) << place.refused;
    }
    // The refused attempt must not leave a log behind in the read-only folder.
    EXPECT_FALSE(fs::exists(readOnlyFolder + kFile));
}

// XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
TEST_F(TraceLogPlace, StateFolderFollowsTheEnvironment)
{
    // HOME points into scratch so that the ~/.local/state fallback also stays inside it.
    const CEnvironment home("HOME", scratch + "/home");
    const std::string fromHome = scratch + "/home/.local/state";
    const struct
    {
        std::optional<std::string> xdg;
        std::string folder;
    } cases[] = {
        {scratch + "/xdg", scratch + "/xdg"},
        {scratch + "/xdg/", scratch + "/xdg"},
        {std::nullopt, fromHome},
        {"", fromHome},
        {"relative/state", fromHome},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg.value_or("(unset)"));
        // Set anew on each round and restored at its end, so the unset case really runs with no
        // XDG_STATE_HOME.
        const CEnvironment state("XDG_STATE_HOME", c.xdg);
        EXPECT_EQ(Platform::GetStateFolder(), c.folder);
        // A missing program folder forces the fallback, so the chosen path shows which state
        // folder was used.
        EXPECT_EQ(CTraceFile::ChoosePlace(scratch + "/missing/", kName).path,
                  c.folder + "/Vornlab/Kelvora/" + kFile);
    }
}

TEST_F(TraceLogPlace, NoWritablePlaceGivesNoPathAndNamesBoth)
{
    MakeFile(scratch + "/file");
    // A state folder below a regular file cannot be created, so both places fail.
    const CEnvironment state("XDG_STATE_HOME", scratch + "/file/state");
    const CTraceFile::Place place = CTraceFile::ChoosePlace(scratch + "/missing/", kName);
    EXPECT_EQ(place.path, "");
    EXPECT_NE(place.refused.find(scratch + "/missing/" + kFile), std::string::npos);
    EXPECT_NE(place.refused.find(scratch + "/file/state/Vornlab/Kelvora/" + kFile),
              std::string::npos)
        << place.refused;
}

// The test program's own folder stands in for an installed one: a folder named like the log keeps
// the log out of it, for root too. Both the trace log itself and the trace server it starts must
// then write to the user's state folder.
TEST_F(TraceLogPlace, TraceLogAndServerWriteToTheStateFolder)
{
    const CEnvironment state("XDG_STATE_HOME", scratch + "/state");
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "server" : "file");
        // The pid and mode suffix keep this run's files apart from other runs and from the other
        // round.
        const std::string name = kName + "-" + std::to_string(::getpid()) + (server ? "-s" : "-f");
        const std::string blocked = Platform::GetProgramFolder() + "trace-" + name + ".csv";
        // A folder named like the log refuses the file even for root. If the folder already
        // exists, create_directory returns false and the test stops.
        ASSERT_TRUE(fs::create_directory(blocked));
        const CEnvironment channel("KELVORA_TRACE_CHANNEL", UniqueName("kvtest place"));
        // The server round leaves the variable unset and the file round sets it empty; IsFileMode
        // is expected to follow that choice.
        const CEnvironment program("KELVORA_TRACE_SERVER",
                                   server ? std::nullopt : std::optional<std::string>(""));
        CTraceLog* log = CTraceLog::GetInstance();
        log->Connect(name.c_str());
        EXPECT_EQ(log->IsFileMode(), !server) << "is traceserver built beside the test?";
        KV_INFO("kept in the state folder");
        log->Disconnect();
        fs::remove(blocked);

        const std::string path = scratch + "/state/Vornlab/Kelvora/trace-" + name + ".csv";
        // Waits for the closing line, which the server writes as "Process disconnected." and the
        // file log as "Disconnected from".
        EXPECT_TRUE(WaitForText(path, server ? "Process disconnected." : "Disconnected from"));
        const std::string text = ReadFile(path);
        // rfind with position 0 matches only at the start, so the header must be the file's first
        // bytes.
        EXPECT_EQ(text.rfind(CTraceFile::kHeader, 0), 0u) << text;
        EXPECT_NE(text.find("\tkept in the state folder\r\n"), std::string::npos) << text;
    }
}

TEST_F(TraceLogPlace, NoWritablePlaceIsSaidOnceOnStandardError)
{
    MakeFile(scratch + "/file");
    const CEnvironment state("XDG_STATE_HOME", scratch + "/file/state");
    const std::string name = kName + "-" + std::to_string(::getpid()) + "-none";
    const std::string blocked = Platform::GetProgramFolder() + "trace-" + name + ".csv";
    ASSERT_TRUE(fs::create_directory(blocked));
    const CEnvironment channel("KELVORA_TRACE_CHANNEL", UniqueName("kvtest place"));
    // An empty KELVORA_TRACE_SERVER asks for file mode, which then finds no writable place.
    const CEnvironment program("KELVORA_TRACE_SERVER", "");
    CStderrCapture capture;
    CTraceLog* log = CTraceLog::GetInstance();
    log->Connect(name.c_str());
    // Connecting and disconnecting twice checks that the report is still written once, not once
    // per call.
    log->Connect(name.c_str());
    EXPECT_FALSE(log->IsFileMode());
    log->Disconnect();
    log->Disconnect();
    // Restores standard error before reading, so the text is complete.
    capture.Restore();
    fs::remove(blocked);

    const std::string err = capture.Text();
    const std::string report = name + ": no trace log is kept: cannot write " + blocked +
                               " (Is a directory) or " + scratch + "/file/state/Vornlab/Kelvora/" +
                               "trace-" + name + ".csv (Not a directory)\n";
    size_t count = 0;
    // Each search starts one past the last match and counts overlapping occurrences; a count of 2
    // would mean the report was repeated.
    for (size_t at = err.find(report); at != std::string::npos; at = err.find(report, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << err;
}
