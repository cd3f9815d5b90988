// kelvora-analyse for studies, run as a program on demo videos from kelvora-demovideo: parallel
// jobs that give what one-at-a-time gives, a summary that an interrupted run resumes, the JSON
// results against their schema with the file's SHA-256, the refined frequency against the truth,
// and folder arguments.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/runcommand.h"
#include "support/textfiles.h"

namespace {

namespace fs = std::filesystem;

// Resolves the running test binary through the Linux /proc/self/exe link and returns its folder,
// so the programs under test are found beside this executable whatever the working directory is.
std::string ProgramFolder()
{
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

using KvTest::Lines;
using KvTest::ReadFile;
using KvTest::SplitCsv;

// Single quotes make a path with spaces reach the program as one shell word; every argument string
// built in this file passes paths through this form.
std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// The outcome of one program run: status stays -1 unless the process exited normally, and out and
// err hold what it wrote to standard output and standard error.
struct CRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// Three small demo videos with frequencies off the analyser's bins, made once.
class CStudyVideos : public ::testing::Environment
{
public:
    struct CVideo
    {
        std::string name;
        double frequency;
        int fps;
    };
    // Built once on first call; the order matters, because tests pick videos by index ([0], [1])
    // and AllVideos passes them in this order.
    static const std::vector<CVideo>& Videos()
    {
        static const std::vector<CVideo> videos = {
            {"tremor-5.55-25fps.avi", 5.55, 25},
            {"tremor-9.13-30fps.avi", 9.13, 30},
            {"tremor-7.3-25fps.avi", 7.3, 25},
        };
        return videos;
    }
    // Made separately in SetUp with a lamp and a fainter tremor; it is not in Videos(), so
    // AllVideos never passes it and the study tests see only the three plain videos.
    static constexpr const char* kLampVideo = "lamp-120Hz-tremor-7.3-25fps.avi";
    static fs::path Folder() { return s_folder; }
    static fs::path Path(const std::string& name) { return s_folder / name; }
    static bool Ready() { return s_ready; }

    // Each run sends its output to the same two files in the shared folder, so a run overwrites
    // the previous run's output and the result must be read before the next Run.
    static CRun Run(const std::string& program, const std::string& arguments)
    {
        const fs::path out = s_folder / "stdout.txt";
        const fs::path err = s_folder / "stderr.txt";
        const std::string command = "'" + ProgramFolder() + "/" + program + "' " + arguments +
                                    " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int result = std::system(command.c_str());
        CRun run;
        // A program that exits with 2 gives status 2; one ended by a signal gives -1, which no
        // test expects, so a crash fails every status check.
        run.status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
        run.out = ReadFile(out);
        run.err = ReadFile(err);
        return run;
    }

    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place and creates the folder; on failure s_folder stays
        // empty and s_ready stays false, so every test's SetUp assertion fails.
        char pattern[] = "/tmp/kelvora-study-test-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        s_folder = pattern;
        bool ok = true;
        // At 8 seconds each, the 25 fps videos have 200 frames and the 30 fps video has 240.
        for (const CVideo& video : Videos()) {
            char arguments[512];
            // 8 seconds at 160 x 120, a tremor of 1.5 px.
            std::snprintf(arguments, sizeof arguments,
                          "--width 160 --height 120 --amplitude 1.5 --fps %d --seconds 8 "
                          "--frequency %g '%s'",
                          video.fps, video.frequency, Path(video.name).c_str());
            const CRun run = Run("kelvora-demovideo", arguments);
            if (run.status != 0)
                ADD_FAILURE() << "kelvora-demovideo failed: " << run.err;
            // Once a video fails, ok stays false, but the loop still makes the rest so that each
            // failure is reported with its own stderr.
            ok = ok && run.status == 0;
        }
        // A faint 7.3 Hz tremor under a lamp flickering at 120 Hz, which 25 fps alias to 5 Hz.
        const CRun lamp = Run("kelvora-demovideo",
                              "--width 160 --height 120 --amplitude 0.4 --fps 25 --seconds 8 "
                              "--frequency 7.3 --lamp 120 --lamp-depth 0.3 " +
                                  Quoted(Path(kLampVideo)));
        if (lamp.status != 0)
            ADD_FAILURE() << "kelvora-demovideo failed: " << lamp.err;
        // Ready only when all three videos and the lamp video were made.
        s_ready = ok && lamp.status == 0;
    }
    // Removes the whole folder, including the captured output and every file the tests wrote
    // there; when mkdtemp failed there is nothing to remove.
    void TearDown() override
    {
        if (!s_folder.empty())
            fs::remove_all(s_folder);
    }

private:
    static inline fs::path s_folder;
    static inline bool s_ready = false;
};

// Registered during static initialisation; Google Test owns the environment and calls its SetUp
// once before the first test and its TearDown after the last.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CStudyVideos);

class KelvoraAnalyseStudy : public ::testing::Test
{
protected:
    // Stops each test at once when the fixtures are missing, so a failed setup gives no run of
    // misleading failures from absent videos.
    void SetUp() override { ASSERT_TRUE(CStudyVideos::Ready()); }
    static CRun Analyse(const std::string& arguments)
    {
        return CStudyVideos::Run("kelvora-analyse", arguments);
    }
    // Each path comes with a leading space, so the result can be appended straight after an
    // option's value, as in "--summary 'x.csv'" + AllVideos().
    static std::string AllVideos()
    {
        std::string arguments;
        for (const auto& video : CStudyVideos::Videos())
            arguments += " " + Quoted(CStudyVideos::Path(video.name));
        return arguments;
    }
    // The summary's rows (header left out) by file, and the JSON's video lines by file.
    static std::map<std::string, std::string> RowsByFile(const fs::path& summary)
    {
        std::map<std::string, std::string> rows;
        const std::vector<std::string> lines = Lines(ReadFile(summary));
        // Starts at 1 to skip the header and keys each row by its first CSV field, the file as
        // written; a repeated file keeps its last row.
        for (size_t i = 1; i < lines.size(); ++i)
            rows[SplitCsv(lines[i]).at(0)] = lines[i];
        return rows;
    }
    static std::map<std::string, std::string> JsonVideosByFile(const fs::path& json)
    {
        std::map<std::string, std::string> videos;
        for (std::string line : Lines(ReadFile(json))) {
            // A starts-with test: only lines that begin exactly with {"file": " count, so each
            // video's object must sit on one line of its own.
            if (line.rfind("{\"file\": \"", 0) != 0)
                continue;
            // Drops the comma between array elements so that an object compares equal whether or
            // not it is the last in the array.
            if (line.back() == ',')
                line.pop_back();
            // 10 is the length of the prefix {"file": "; the key runs to the next quote, so a line
            // starting {"file": "/tmp/v/a.avi", ... gives /tmp/v/a.avi.
            const size_t start = 10;
            videos[line.substr(start, line.find('"', start) - start)] = line;
        }
        return videos;
    }
};

TEST_F(KelvoraAnalyseStudy, TwoJobsGiveWhatOneAtATimeGivesInTheSameOrder)
{
    const fs::path one = CStudyVideos::Path("one.csv"), two = CStudyVideos::Path("two.csv");
    const fs::path oneJson = CStudyVideos::Path("one.json");
    const fs::path twoJson = CStudyVideos::Path("two.json");
    // A failing video in the middle keeps its place and fails the run in both.
    const std::string videos = AllVideos() + " " + Quoted(CStudyVideos::Path("missing.avi")) + " " +
                               Quoted(CStudyVideos::Path(CStudyVideos::Videos()[0].name));
    const CRun serial =
        Analyse("--jobs 1 --summary " + Quoted(one) + " --json " + Quoted(oneJson) + videos);
    const CRun parallel =
        Analyse("--jobs 2 --summary " + Quoted(two) + " --json " + Quoted(twoJson) + videos);
    // Status 1 means a video failed; usage errors give 2, as StudyUsageErrors checks.
    EXPECT_EQ(serial.status, 1) << serial.err;
    EXPECT_EQ(parallel.status, 1) << parallel.err;
    // Exact equality of stdout and stderr means that with two jobs each video's lines must still
    // come out in argument order.
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_EQ(parallel.err, serial.err);
    EXPECT_EQ(Lines(serial.out).size(), 4u * 3) << serial.out; // name and two lines, 4 videos
    EXPECT_NE(serial.err.find("missing.avi: cannot open the video"), std::string::npos);

    // The same rows and JSON objects to the last digit, whatever order the videos finished in:
    // every process converts every frame to the same bytes.
    EXPECT_EQ(RowsByFile(two), RowsByFile(one));
    EXPECT_EQ(RowsByFile(one).size(), 3u);
    EXPECT_EQ(JsonVideosByFile(twoJson), JsonVideosByFile(oneJson));
    EXPECT_EQ(JsonVideosByFile(oneJson).size(), 3u);
}

TEST_F(KelvoraAnalyseStudy, AnInterruptedSummaryIsResumedWithoutItsCutRow)
{
    const fs::path summary = CStudyVideos::Path("resume.csv");
    const fs::path json = CStudyVideos::Path("resume.json");
    const auto& videos = CStudyVideos::Videos();
    const fs::path first = CStudyVideos::Path(videos[0].name);
    CRun run =
        Analyse("--summary " + Quoted(summary) + " --json " + Quoted(json) + " " + Quoted(first));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string done = ReadFile(summary);
    ASSERT_EQ(Lines(done).size(), 2u);
    // The run was stopped while writing the second video's row.
    std::ofstream(summary, std::ios::app) << Quoted(CStudyVideos::Path(videos[1].name)) << ",24";

    run = Analyse("--resume --jobs 2 --summary " + Quoted(summary) + " --json " + Quoted(json) +
                  AllVideos());
    ASSERT_EQ(run.status, 0) << run.err;
    // Only the first video has a complete row, so 1 of the 3 is skipped and the cut second video
    // is analysed again.
    EXPECT_NE(run.err.find("1 of 3 videos were analysed before and are skipped"), std::string::npos)
        << run.err;
    // The first video's name line is absent from stdout, which shows it was not analysed a second
    // time.
    EXPECT_EQ(run.out.find(first.string() + ":"), std::string::npos) << run.out;
    const std::string resumed = ReadFile(summary);
    // The new summary starts with the exact text of the first run, so the complete row was left
    // untouched.
    EXPECT_EQ(resumed.rfind(done, 0), 0u) << resumed; // the earlier rows stay as they were
    const std::map<std::string, std::string> rows = RowsByFile(summary);
    // The header plus three rows gives 4 lines, so the cut fragment no longer stands as a line of
    // its own.
    ASSERT_EQ(Lines(resumed).size(), 4u) << resumed;
    for (const auto& video : videos)
        EXPECT_EQ(rows.count(CStudyVideos::Path(video.name).string()), 1u) << video.name;
    for (const auto& [file, row] : rows)
        EXPECT_EQ(SplitCsv(row).size(), 24u) << row;
    EXPECT_EQ(JsonVideosByFile(json).size(), 3u);

    // Everything done: nothing is analysed again.
    run = Analyse("--resume --summary " + Quoted(summary) + AllVideos());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(ReadFile(summary), resumed);

    // A summary with other columns is not appended to.
    const fs::path old = CStudyVideos::Path("old.csv");
    // A header of only six columns differs from the 24-column layout, so resuming into this file
    // is refused with status 1 rather than 2.
    std::ofstream(old) << "file,frames,fps,sequence frequency,interval low,interval high\n";
    run = Analyse("--resume --summary " + Quoted(old) + " " + Quoted(first));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot resume"), std::string::npos) << run.err;
}

TEST_F(KelvoraAnalyseStudy, JsonResultsFollowTheirSchemaAndCarryTheFilesHash)
{
    const fs::path json = CStudyVideos::Path("results.json");
    const fs::path video = CStudyVideos::Path(CStudyVideos::Videos()[1].name);
    const CRun run = Analyse("--json " + Quoted(json) + " " + Quoted(video));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string schema = std::string(KELVORA_TEST_DATA) + "/kelvora-analyse.schema.json";
    // The system's Python with its jsonschema package (setup.sh installs it).
    const std::string verdict = RunCommand(
        "/usr/bin/python3 -c 'import json, sys, jsonschema; "
        "jsonschema.validate(json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))); "
        "print(\"valid\")' " +
        Quoted(json) + " " + Quoted(schema) + " 2>&1");
    EXPECT_EQ(verdict, "valid\n");

    // sha256sum prints the 64 hex digits of the digest before the file name, so the first 64
    // characters are the hash to look for in the JSON.
    const std::string sum = RunCommand("sha256sum " + Quoted(video));
    ASSERT_GE(sum.size(), 64u);
    const std::string text = ReadFile(json);
    EXPECT_NE(text.find("\"sha256\": \"" + sum.substr(0, 64) + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"refined_method\": \"the 25 sampled signals"), std::string::npos);
}

TEST_F(KelvoraAnalyseStudy, TheRefinedFrequencyIsWithinAHundredthOfAHertz)
{
    const fs::path summary = CStudyVideos::Path("refined.csv");
    const CRun run = Analyse("--summary " + Quoted(summary) + AllVideos());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> header = SplitCsv(Lines(ReadFile(summary)).at(0));
    // Finds a column's index by its header name, so the checks do not depend on where the study's
    // columns are placed.
    const auto column = [&](const std::string& name) {
        return size_t(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const std::map<std::string, std::string> rows = RowsByFile(summary);
    for (const auto& video : CStudyVideos::Videos()) {
        SCOPED_TRACE(video.name);
        const std::vector<std::string> fields =
            SplitCsv(rows.at(CStudyVideos::Path(video.name).string()));
        ASSERT_EQ(fields.size(), header.size());
        EXPECT_NEAR(std::stod(fields[column("refined frequency")]), video.frequency, 0.01);
        // The main result stays on the analyser's bins.
        EXPECT_NEAR(std::stod(fields[column("sequence frequency")]), video.frequency,
                    video.fps / 256.0);
        EXPECT_GT(std::stod(fields[column("peak quality")]), 10.0);
        EXPECT_EQ(fields[column("placement agreement")], "4/4");
        EXPECT_EQ(fields[column("warnings")], "");
        EXPECT_EQ(fields[column("fps source")], "video");
        EXPECT_EQ(std::stoi(fields[column("analysis fps")]), video.fps);
    }
}

TEST_F(KelvoraAnalyseStudy, AFlickeringLampIsNamedAndTheTremorGivenBesideIt)
{
    const fs::path json = CStudyVideos::Path("lamp.json");
    const CRun run = Analyse("--json " + Quoted(json) + " " +
                             Quoted(CStudyVideos::Path(CStudyVideos::kLampVideo)));
    ASSERT_EQ(run.status, 0) << run.err;
    // The analysis finds the lamp; the warning says so and names the tremor.
    const std::vector<std::string> lines = Lines(run.out);
    // One video gives no name line: two result lines, then the warning.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    // 120 Hz is 4 × 25 + 20, and 20 Hz at 25 fps folds to 25 − 20 = 5 Hz, so the sequence
    // frequency found near 4.98 Hz is the lamp, not the 7.3 Hz tremor.
    EXPECT_EQ(lines[0], "Frequency from video sequence: 4.98 Hz");
    EXPECT_EQ(lines[2].rfind("Warning: the background oscillates at the found frequency", 0), 0u);
    EXPECT_NE(lines[2].find("does not share is 7.30 Hz"), std::string::npos) << lines[2];
    const std::string text = ReadFile(json);
    EXPECT_NE(text.find("\"background_shares\": true"), std::string::npos) << text;
    EXPECT_NE(text.find("\"code\": \"lighting\""), std::string::npos) << text;
}

TEST_F(KelvoraAnalyseStudy, AFolderStandsForItsVideos)
{
    const fs::path top = CStudyVideos::Path("study");
    fs::create_directories(top / "day2");
    fs::create_directories(top / "empty");
    const auto& videos = CStudyVideos::Videos();
    // The tree holds a.avi at the top, b.AVI one level down with an upper-case extension, a text
    // file that is not a video, and an empty sub-folder.
    fs::copy_file(CStudyVideos::Path(videos[0].name), top / "a.avi");
    fs::copy_file(CStudyVideos::Path(videos[1].name), top / "day2" / "b.AVI");
    std::ofstream(top / "notes.txt") << "not a video\n";

    // Without --recursive only the top level counts: a.avi alone is analysed, notes.txt is passed
    // over, and neither sub-folder is entered.
    CRun run = Analyse("--jobs 1 " + Quoted(top));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out).size(), 2u) << run.out; // a.avi alone: no name line

    // With --recursive and a trailing slash, both videos come out as two blocks of name plus two
    // lines, a.avi first, and the empty sub-folder does not fail the run.
    run = Analyse("--recursive " + Quoted(top.string() + "/"));
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[0], (top / "a.avi").string() + ":");
    EXPECT_EQ(lines[3], (top / "day2" / "b.AVI").string() + ":");

    // Given on its own, the empty folder is a failure with status 1.
    run = Analyse(Quoted(top / "empty"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("empty: a folder without videos"), std::string::npos) << run.err;
}

TEST_F(KelvoraAnalyseStudy, StudyUsageErrors)
{
    const std::string good = Quoted(CStudyVideos::Path(CStudyVideos::Videos()[0].name));
    const struct
    {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"--jobs 0 " + good, "--jobs wants a whole number"},
        {"--jobs 1.5 " + good, "--jobs wants a whole number"},
        {"--resume " + good, "--resume needs --summary or --json"},
        {"--summary x.csv --json x.csv " + good, "name the same file"},
        {"--signals s.csv --csv s.csv " + good, "name the same file"},
    };
    // Each case is a usage error: status 2 and the named message on stderr.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CRun run = Analyse(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

} // namespace
