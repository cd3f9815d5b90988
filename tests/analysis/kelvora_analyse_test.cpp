// kelvora-analyse end to end, run as a program on demo videos that kelvora-demovideo makes with a
// known tremor frequency: the frequencies found, the files written (text, bitmap, per-frame CSV,
// summary, exported video), the failures that name their file and reason, and the usage errors.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/textfiles.h"
#include "videotoolkit/ffmpegdecoder.h"

namespace {

namespace fs = std::filesystem;

std::string ProgramFolder()
{
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

struct CRun
{
    int status = -1;
    std::string out;
    std::string err;
};

using KvTest::Lines;
using KvTest::ReadFile;
using KvTest::SplitCsv;

// The test videos, made once for the whole program in a folder of their own.
class CVideos : public ::testing::Environment
{
public:
    struct CVideo
    {
        double frequency;
        int fps;
        int frames;
    };

    static fs::path Folder() { return s_folder; }
    static fs::path Path(const std::string& name) { return s_folder / name; }
    // Tremor videos by file name.
    static const std::map<std::string, CVideo>& Tremor() { return s_tremor; }
    static bool Ready() { return s_ready; }

    // Runs a program of the build folder with arguments (each already safe for the shell).
    static CRun Run(const std::string& program, const std::string& arguments)
    {
        const fs::path out = s_folder / "stdout.txt";
        const fs::path err = s_folder / "stderr.txt";
        const int result = std::system(Command(program, arguments, out, err).c_str());
        CRun run;
        run.status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
        run.out = ReadFile(out);
        run.err = ReadFile(err);
        return run;
    }

    // The same in a child process that may write files of at most fileSizeLimit bytes, as on a
    // disk that fills up: a longer write fails with EFBIG (SIGXFSZ is ignored, so the program
    // sees the failure instead of being killed).
    static CRun RunWithFileSizeLimit(const std::string& program, const std::string& arguments,
                                     rlim_t fileSizeLimit)
    {
        const fs::path out = s_folder / "stdout.txt";
        const fs::path err = s_folder / "stderr.txt";
        const std::string command = Command(program, arguments, out, err);
        const pid_t child = ::fork();
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        CRun run;
        int result = 0;
        if (child > 0 && ::waitpid(child, &result, 0) == child)
            run.status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
        run.out = ReadFile(out);
        run.err = ReadFile(err);
        return run;
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/kelvora-analyse-test-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        s_folder = pattern;
        s_tremor = {
            {"tremor-3.5.avi", {3.5, 25, 200}},         {"tremor-5.5.avi", {5.5, 25, 200}},
            {"tremor-8.0.avi", {8.0, 25, 200}},         {"tremor-11.0.avi", {11.0, 25, 200}},
            {"tremor-13.0-30fps.avi", {13.0, 30, 240}},
        };
        bool ok = true;
        for (const auto& [name, video] : s_tremor)
            ok = ok && Make(name, video.frequency, video.fps, video.frames / double(video.fps));
        // Too short for the analysis: 3 s.
        ok = ok && Make("short.avi", 5.5, 25, 3.0);
        ok = ok && MakeWithoutFrameRate("tremor-5.5.avi", "nofps.avi");
        std::ofstream(Path("notavideo.avi")) << "RIFF, but nothing a demuxer knows\n";
        // 200 frames stamped 0 .. 199 of which 10 .. 39 are left out: the file says 200 frames at
        // 25 fps but the frames in between never arrive.
        ok = ok && Ffmpeg("-f lavfi -i color=gray:size=32x24:rate=25 -frames:v 200 "
                          "-vf \"select='not(between(n,10,39))'\" -fps_mode passthrough "
                          "-c:v mjpeg",
                          "gap.mkv");
        // A header rate below 1 fps (one frame in 2 s) is no rate to analyse by: the video
        // states none.
        ok = ok && Ffmpeg("-f lavfi -i color=gray:size=32x24:rate=0.5 -frames:v 140 -c:v mjpeg",
                          "halffps.mp4");
        // 5 fps shows frequencies up to 2.5 Hz, all below the analysed band.
        ok = ok && Ffmpeg("-f lavfi -i color=gray:size=32x24:rate=5 -frames:v 140 -c:v mjpeg",
                          "5fps.avi");
        s_ready = ok;
    }
    void TearDown() override
    {
        if (!s_folder.empty())
            fs::remove_all(s_folder);
    }

private:
    static std::string Command(const std::string& program, const std::string& arguments,
                               const fs::path& out, const fs::path& err)
    {
        return "'" + ProgramFolder() + "/" + program + "' " + arguments + " >'" + out.string() +
               "' 2>'" + err.string() + "'";
    }

    // A fixture made by the ffmpeg program from the given input and output options.
    static bool Ffmpeg(const std::string& options, const std::string& name)
    {
        const std::string command =
            "ffmpeg -nostdin -v error -y " + options + " '" + Path(name).string() + "' 2>&1";
        const int result = std::system(command.c_str());
        if (result != 0)
            ADD_FAILURE() << "could not make " << name << " with: " << command;
        return result == 0;
    }

    static bool Make(const std::string& name, double frequency, int fps, double seconds)
    {
        char arguments[512];
        std::snprintf(
            arguments, sizeof arguments,
            "--width 160 --height 120 --amplitude 1.5 --fps %d --seconds %g --frequency %g '%s'",
            fps, seconds, frequency, Path(name).c_str());
        const CRun run = Run("kelvora-demovideo", arguments);
        if (run.status != 0)
            ADD_FAILURE() << "kelvora-demovideo failed: " << run.err;
        return run.status == 0;
    }

    // A copy whose stream header states 20000 frames per second, a rate no decoder takes for
    // real: the video then has no usable frame rate.
    static bool MakeWithoutFrameRate(const std::string& from, const std::string& to)
    {
        std::string bytes = ReadFile(Path(from));
        const size_t strh = bytes.find("strh");
        if (strh == std::string::npos || strh + 36 > bytes.size() ||
            bytes.compare(strh + 8, 4, "vids") != 0)
            return false;
        // fccType, fccHandler, flags, priority, language, initial frames, then scale and rate.
        const size_t scaleAt = strh + 8 + 20;
        uint32_t scale = 0, rate = 0;
        std::memcpy(&scale, &bytes[scaleAt], 4);
        std::memcpy(&rate, &bytes[scaleAt + 4], 4);
        if (scale == 0 || rate / scale != 25)
            return false;
        rate *= 800;
        std::memcpy(&bytes[scaleAt + 4], &rate, 4);
        std::ofstream(Path(to), std::ios::binary) << bytes;
        return true;
    }

    static inline fs::path s_folder;
    static inline std::map<std::string, CVideo> s_tremor;
    static inline bool s_ready = false;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CVideos);

std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

class KelvoraAnalyse : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(CVideos::Ready()); }
    static CRun Analyse(const std::string& arguments)
    {
        return CVideos::Run("kelvora-analyse", arguments);
    }
};

TEST_F(KelvoraAnalyse, FindsTheTremorFrequencyOfEveryVideoAndWritesItsFiles)
{
    const fs::path out = CVideos::Path("results");
    const fs::path summary = CVideos::Path("summary.csv");
    std::string arguments = "--out " + Quoted(out) + " --summary " + Quoted(summary) +
                            " --text result.txt --csv frames.csv";
    for (const auto& [name, video] : CVideos::Tremor())
        arguments += " " + Quoted(CVideos::Path(name));
    const CRun run = Analyse(arguments);
    ASSERT_EQ(run.status, 0) << run.err;

    const std::vector<std::string> rows = Lines(ReadFile(summary));
    ASSERT_EQ(rows.size(), CVideos::Tremor().size() + 1);
    // The first six columns keep their names and places; the study's columns follow them.
    EXPECT_EQ(rows[0].rfind("file,frames,fps,sequence frequency,interval low,interval high,", 0),
              0u)
        << rows[0];
    for (size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> fields = SplitCsv(rows[i]);
        ASSERT_EQ(fields.size(), 24u) << rows[i];
        const std::string name = fs::path(fields[0]).filename().string();
        SCOPED_TRACE(name);
        ASSERT_EQ(CVideos::Tremor().count(name), 1u);
        const CVideos::CVideo& video = CVideos::Tremor().at(name);
        EXPECT_EQ(std::stoi(fields[1]), video.frames);
        EXPECT_EQ(std::stod(fields[2]), video.fps);
        EXPECT_NEAR(std::stod(fields[3]), video.frequency, 0.1);
        EXPECT_LE(std::stod(fields[4]), std::stod(fields[3]) + 1e-9);
        EXPECT_GE(std::stod(fields[5]), std::stod(fields[3]) - 1e-9);

        // Standard output holds the same two lines as the text file, after the video's name.
        const std::string stem = fs::path(name).stem().string();
        const std::string text = ReadFile(out / (stem + "-result.txt"));
        char expected[128];
        std::snprintf(expected, sizeof expected, "Frequency from video sequence: %s Hz\n",
                      fields[3].c_str());
        EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
        EXPECT_NE(run.out.find(fields[0] + ":\n" + text + "\n"), std::string::npos) << run.out;

        // One row per frame; a frequency only where the live analysis ran.
        const std::vector<std::string> frames = Lines(ReadFile(out / (stem + "-frames.csv")));
        ASSERT_EQ(frames.size(), size_t(video.frames) + 1);
        EXPECT_EQ(frames[0], "frame,time,frequency");
        for (int f = 0; f < video.frames; ++f) {
            const std::vector<std::string> cells = SplitCsv(frames[size_t(f) + 1]);
            ASSERT_EQ(cells.size(), 3u) << frames[size_t(f) + 1];
            EXPECT_EQ(std::stoi(cells[0]), f);
            EXPECT_NEAR(std::stod(cells[1]), double(f) / video.fps, 0.0006);
            const bool live = f >= 129 && f <= video.frames - 2;
            EXPECT_EQ(!cells[2].empty(), live) << "frame " << f;
            if (live) {
                EXPECT_GE(std::stod(cells[2]), 3.0);
                EXPECT_LE(std::stod(cells[2]), video.fps / 2.0);
            }
        }
    }
}

TEST_F(KelvoraAnalyse, WritesAValidBitmapAndExportsEveryFrame)
{
    const fs::path bitmap = CVideos::Path("summary page.bmp");
    const fs::path video = CVideos::Path("annotated.avi");
    const CRun run = Analyse("--bitmap " + Quoted(bitmap) + " --export " + Quoted(video) +
                             " --codec mjpeg --area 50,50 --area-size 12,12 " +
                             Quoted(CVideos::Path("tremor-8.0.avi")));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].rfind("Frequency from video sequence: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("Frequencies found in interval: ", 0), 0u);

    // A 24-bit bitmap of the frame size: file header, information header, padded rows.
    const std::string bmp = ReadFile(bitmap);
    ASSERT_GE(bmp.size(), 54u);
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, &bmp[at], 4);
        return v;
    };
    auto u16 = [&](size_t at) {
        uint16_t v;
        std::memcpy(&v, &bmp[at], 2);
        return v;
    };
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), bmp.size());
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 160u);
    EXPECT_EQ(u32(22), 120u);
    EXPECT_EQ(u16(26), 1u);
    EXPECT_EQ(u16(28), 24u);
    EXPECT_EQ(u32(30), 0u);
    EXPECT_EQ(bmp.size(), 54u + 160u * 3 * 120);

    // The exported video decodes to as many frames of the same size as the original has.
    CFFmpegDecoder decoder;
    CFFmpegDecoder::COpenRequest request;
    request.url = video.string();
    ASSERT_TRUE(decoder.Open(request));
    EXPECT_EQ(decoder.GetWidth(), 160u);
    EXPECT_EQ(decoder.GetHeight(), 120u);
    EXPECT_DOUBLE_EQ(decoder.GetFrameRate(), 25.0);
    int frames = 0;
    for (int64_t number = 0; decoder.ReadFrame(number);)
        ++frames;
    EXPECT_EQ(frames, 200);
}

TEST_F(KelvoraAnalyse, EachFailureNamesItsFileAndTheOthersStillRun)
{
    const fs::path summary = CVideos::Path("failures.csv");
    const fs::path good = CVideos::Path("tremor-5.5.avi");
    const fs::path missing = CVideos::Path("missing.avi");
    const fs::path bad = CVideos::Path("notavideo.avi");
    const fs::path nofps = CVideos::Path("nofps.avi");
    const fs::path tooShort = CVideos::Path("short.avi");
    // A folder stands for its videos; one without any is a failure of its own.
    const fs::path empty = CVideos::Path("empty folder");
    fs::create_directories(empty);
    const CRun run =
        Analyse("--summary " + Quoted(summary) + " " + Quoted(missing) + " " + Quoted(bad) + " " +
                Quoted(nofps) + " " + Quoted(good) + " " + Quoted(tooShort) + " " + Quoted(empty));
    EXPECT_EQ(run.status, 1);
    const struct
    {
        fs::path file;
        const char* reason;
    } failures[] = {
        {missing, "cannot open the video: No such file or directory"},
        {bad, "cannot open the video (Call to "},
        {nofps, "the video states no frame rate; give one with --fps"},
        {tooShort, "too short: 75 frames, the analysis needs at least 130"},
        {empty, "a folder without videos (--recursive takes its sub-folders too)"},
    };
    for (const auto& failure : failures)
        EXPECT_NE(run.err.find("kelvora-analyse: " + failure.file.string() + ": " + failure.reason),
                  std::string::npos)
            << run.err;
    EXPECT_EQ(Lines(run.err).size(), std::size(failures)) << run.err;
    // The library's failure comes with its number and what the number means.
    EXPECT_NE(run.err.find(" has failed with error -1094995529 (Invalid data found when "
                           "processing input))\n"),
              std::string::npos)
        << run.err;
    // The good video between them was analysed all the same.
    EXPECT_NE(run.out.find(good.string() + ":\nFrequency from video sequence: 5."),
              std::string::npos)
        << run.out;
    const std::vector<std::string> rows = Lines(ReadFile(summary));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].rfind(good.string() + ",200,25,", 0), 0u);
}

TEST_F(KelvoraAnalyse, AGivenFrameRateServesAVideoThatStatesNone)
{
    const fs::path exported = CVideos::Path("nofps-export.avi");
    const CRun run =
        Analyse("--fps 25 --export " + Quoted(exported) + " " + Quoted(CVideos::Path("nofps.avi")));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    double frequency = 0.0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "Frequency from video sequence: %lf Hz", &frequency),
              1);
    EXPECT_NEAR(frequency, 5.5, 0.1);
    // The export gets the given rate too.
    CFFmpegDecoder decoder;
    CFFmpegDecoder::COpenRequest request;
    request.url = exported.string();
    ASSERT_TRUE(decoder.Open(request));
    EXPECT_DOUBLE_EQ(decoder.GetFrameRate(), 25.0);

    // A header rate below 1 fps counts as none, so the given rate serves it as well.
    const CRun slow = Analyse("--fps 25 " + Quoted(CVideos::Path("halffps.mp4")));
    EXPECT_EQ(slow.status, 0) << slow.err;
    EXPECT_EQ(Lines(slow.out).size(), 2u) << slow.out;
}

TEST_F(KelvoraAnalyse, AnExportThatCannotBeCreatedFailsTheVideo)
{
    const fs::path good = CVideos::Path("tremor-5.5.avi");
    const struct
    {
        std::string arguments;
        std::string reason;
    } cases[] = {
        {"--export " + Quoted(CVideos::Path("x.avi")) + " --codec nosuchcodec",
         "(Device nosuchcodec not found)"},
        {"--export " + Quoted(CVideos::Path("no/such/folder/x.avi")), "(Call to avio_open"},
        {"--text " + Quoted(CVideos::Path("no/such/folder/x.txt")), "cannot write "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CRun run = Analyse(c.arguments + " " + Quoted(good));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("kelvora-analyse: " + good.string() + ": "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
}

TEST_F(KelvoraAnalyse, FramesThatNeverArriveOrARateBelowTheBandFailTheVideo)
{
    const fs::path gap = CVideos::Path("gap.mkv");
    const fs::path slow = CVideos::Path("5fps.avi");
    const fs::path nofps = CVideos::Path("nofps.avi");
    const fs::path halfFps = CVideos::Path("halffps.mp4");
    const struct
    {
        std::string arguments;
        fs::path video;
        const char* reason;
    } cases[] = {
        {Quoted(halfFps), halfFps, "the video states no frame rate; give one with --fps"},
        // The spectrum takes frame f at f / fps; a hole in the run 0 .. N - 1 is no result.
        {Quoted(gap), gap, " stated frames arrived (missing: frames 10-39); no results"},
        {Quoted(slow), slow,
         "its frame rate of 5.00 fps shows frequencies only up to 2.50 Hz, below the analysed "
         "band from 3.00 Hz"},
        // A rate given for a video that states none is held to the same limit.
        {"--fps 2 " + Quoted(nofps), nofps,
         "its frame rate of 2.00 fps shows frequencies only up to 1.00 Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CRun run = Analyse(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_NE(run.err.find("kelvora-analyse: " + c.video.string() + ": "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    // The count of what arrived is said: here 10 frames before the gap and those after it.
    const CRun run = Analyse(Quoted(gap));
    EXPECT_NE(run.err.find(": only "), std::string::npos) << run.err;
}

TEST_F(KelvoraAnalyse, AnExportThatRunsOutOfRoomFailsWithTheFileAndTheReason)
{
    // The annotated 200 frames take some 500 KB; the limit lets the header and a few frames in.
    const fs::path good = CVideos::Path("tremor-5.5.avi");
    const fs::path exported = CVideos::Path("limited.avi");
    const CRun run = CVideos::RunWithFileSizeLimit(
        "kelvora-analyse", "--export " + Quoted(exported) + " " + Quoted(good), 64 * 1024);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_NE(run.err.find("kelvora-analyse: " + good.string() + ": cannot write " +
                           exported.string() + ": frame "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("was not written: File too large ("), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" of 200 frames written)"), std::string::npos) << run.err;
}

TEST_F(KelvoraAnalyse, TheDemoGeneratorFailsWhenItsVideoCannotBeWritten)
{
    const struct
    {
        fs::path output;
        rlim_t limit;
        const char* reason;
    } cases[] = {
        {CVideos::Path("demo-limited.avi"), 64 * 1024, "was not written: File too large"},
        // A full device takes the header into the buffer and fails at the latest when the file
        // is finished.
        {"/dev/full", RLIM_INFINITY, "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const CRun run = CVideos::RunWithFileSizeLimit(
            "kelvora-demovideo", "--width 160 --height 120 --seconds 8 " + Quoted(c.output),
            c.limit);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(
            run.err.find("kelvora-demovideo: " + c.output.string() + ": cannot write the video: "),
            std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    // The half-written file is gone; the device is left alone.
    EXPECT_FALSE(fs::exists(CVideos::Path("demo-limited.avi")));
    EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST_F(KelvoraAnalyse, UsageErrorsAnalyseNothing)
{
    const std::string good = Quoted(CVideos::Path("tremor-5.5.avi"));
    const std::string other = Quoted(CVideos::Path("tremor-8.0.avi"));
    const struct
    {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"", "no video given"},
        {"--bogus " + good, "unknown option --bogus"},
        {"--area 150,50 " + good, "--area wants X,Y"},
        {"--area 50 " + good, "--area wants X,Y"},
        {"--area-size 4,10 " + good, "--area-size wants W,H"},
        {"--area-size 10,31 " + good, "--area-size wants W,H"},
        {"--fps 0 " + good, "--fps wants a frame rate"},
        {"--fps abc " + good, "--fps wants a frame rate"},
        {"--codec mjpeg " + good, "--codec needs --export"},
        {good + " --text", "--text needs a value"},
        {"--text a.txt --csv a.txt " + good, "name the same file"},
        {"--text a.txt " + good + " " + other, "give --out DIR"},
        {"--out x --csv c.csv " + good + " " + Quoted(CVideos::Path("sub/tremor-5.5.avi")),
         "would write the same files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CRun run = Analyse(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST_F(KelvoraAnalyse, HelpAndCodecList)
{
    const CRun help = Analyse("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: kelvora-analyse [options] VIDEO|FOLDER...", 0), 0u);
    const CRun codecs = Analyse("--list-codecs");
    EXPECT_EQ(codecs.status, 0);
    const std::vector<std::string> names = Lines(codecs.out);
    EXPECT_NE(std::find(names.begin(), names.end(), "mjpeg"), names.end()) << codecs.out;
}

} // namespace
