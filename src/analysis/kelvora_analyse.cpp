// kelvora-analyse: the tremor analysis without the desktop program, for people who analyse many
// recordings. Every video plays through the video toolkit with the tremor analyser, as fast as the
// machine allows, with the area of interest placed from the command line; the results go to
// standard output and, on request, to the text, bitmap, per-frame CSV, summary CSV and annotated
// video files. For studies it also records, per video, the settings, the file's SHA-256, a
// refined frequency, a quality figure and the checks' warnings (studychecks.h) in the summary CSV
// and a JSON file, analyses several videos at once in child processes (batchjobs.h), and resumes an
// interrupted run from its summary.
//
// Exit status: 0 when every video was analysed, 1 when any failed (each failure says which file
// and why; the others still run), 2 for a usage error (nothing is analysed).
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analysis/batchjobs.h"
#include "analysis/resultsexport.h"
#include "analysis/studyrecord.h"
#include "analysis/videofacts.h"
#include "analysis/videofilter.h"
#include "analysis/videolist.h"
#include "platform/kernelobjects.h"
#include "shared/trace.h"
#include "videotoolkit/avisinkiface.h"
#include "videotoolkit/videosource.h"
#include "videotoolkit/videotoolkit.h"

// The debug output of the libraries (the trace channel's complaint that no trace server runs, for
// one) goes to a debugger on the desktop; here it would only clutter the terminal. It is shown
// when KELVORA_TRACE_STDERR is set, like the trace messages.
extern "C" void OutputDebugStringA(const char* text)
{
    if (text && std::getenv("KELVORA_TRACE_STDERR"))
        std::fputs(text, stderr);
}

namespace {

using CVI = CVideoToolkitInterface;

constexpr const char* kProgram = "kelvora-analyse";
constexpr const char* kOutputFileType = "Video Files";
constexpr const char* kDefaultCodec = "mjpeg";
constexpr const char* kVersion = KELVORA_VERSION;
// The live analysis needs 128 frames of history before its first estimate.
constexpr int32_t kMinimumFrames = CVideoFilter::kBlockLength + 2;

// Writes text as lines of at most 88 characters, broken at spaces.
void PrintWrapped(const std::string& text, FILE* to)
{
    constexpr size_t kWidth = 88;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
            std::fprintf(to, "%s\n", line.c_str());
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    if (!line.empty())
        std::fprintf(to, "%s\n", line.c_str());
}

void PrintUsage(FILE* to)
{
    std::fputs(
        "Usage: kelvora-analyse [options] VIDEO|FOLDER...\n"
        "Measures the tremor frequency in each video and prints the two result lines, and a\n"
        "line \"Warning: ...\" for each doubt about the result. A folder stands for the videos in\n"
        "it.\n"
        "\n"
        "  --area X,Y        centre of the area of interest in percent of the picture\n"
        "                    (default 50,50)\n"
        "  --area-size W,H   size of the area in percent, 5 to 30 (default 10,10)\n"
        "  --fps N           frame rate for videos that state none\n"
        "  --text FILE       write the two result lines\n"
        "  --bitmap FILE     write the summary page as a 24-bit BMP\n"
        "  --csv FILE        write one row per frame: frame, time in s, current frequency in Hz\n"
        "                    (empty before the analysis starts)\n"
        "  --export FILE     write the annotated video as AVI\n"
        "  --codec NAME      compressor of --export (default mjpeg; see --list-codecs)\n"
        "  --list-codecs     list the compressors and exit\n"
        "  --signals FILE    write the 25 sampled signals: one row per frame, its number and\n"
        "                    the blue byte of each sample point\n"
        "  --summary FILE    write one CSV row per video as each video finishes: file, frames,\n"
        "                    fps, sequence frequency, interval low, interval high, then the\n"
        "                    program version, the settings (area x, y, width, height, analysis\n"
        "                    fps, fps source, band low, high), the file's sha256, width, height,\n"
        "                    peak quality, refined frequency, placement agreement, background\n"
        "                    quality, unshared frequency and the warnings' codes\n"
        "  --json FILE       write the same per video as JSON, rewritten after each video\n"
        "  --resume          skip the videos already in the summary (or, without one, the JSON)\n"
        "                    and add to it\n"
        "  --out DIR         folder of the per-video files, each named VIDEO-FILE after its video\n"
        "                    (required for them with several videos)\n"
        "  --recursive       a folder stands for the videos in its sub-folders too\n"
        "  --jobs N          analyse N videos at once (default: the number of processors),\n"
        "                    each in a process of its own; results are printed in the order of\n"
        "                    the arguments all the same\n"
        "  --help            this text\n"
        "\n",
        to);
    // One paragraph, wrapped here: the refined frequency's method is shared with the JSON.
    PrintWrapped(std::string("The sequence frequency is the analysis's result, on bins of "
                             "fps/256. The refined frequency is a finer estimate from the same "
                             "sampled signals: ") +
                     kRefinedMethod +
                     ". The peak quality is the sequence spectrum's power at its peak over the "
                     "median of the band. Warnings: \"lighting\" (the background, sampled near "
                     "the picture's edges, oscillates strongly at the found frequency too: a "
                     "flickering lamp; the strongest frequency it does not share is given), "
                     "\"placement\" (no more than 2 of 4 grids shifted by 2 px find the "
                     "result), \"low-quality\" (peak quality below 4), \"near-half-rate\" "
                     "(within a tenth of fps/2, where a faster tremor would alias), "
                     "\"variable-frame-rate\".",
                 to);
    std::fputs(
        "\n"
        "Exit status: 0 when every video was analysed, 1 when any failed, 2 for a usage error.\n",
        to);
}

// What the command line asks for.
struct COptions
{
    double areaX = 50.0;
    double areaY = 50.0;
    int areaWidth = 10;
    int areaHeight = 10;
    double fallbackFps = 0.0; // 0: none given
    std::string text, bitmap, csv, exportFile, signals, summary, json, outDir;
    std::string codec = kDefaultCodec;
    bool listCodecs = false;
    bool wantsRecords = false; // a summary, JSON or record file is written
    bool recursive = false;
    bool resume = false;
    int jobs = 0;       // 0: the number of processors
    std::string record; // set in the child processes of a parallel run
    std::vector<std::string> videos;
};

// The files one video writes; empty for those not asked for.
struct COutputs
{
    std::string text, bitmap, csv, exportFile, signals;
};

class CUsageError
{
public:
    explicit CUsageError(std::string message) : m_message(std::move(message)) {}
    const std::string& What() const { return m_message; }

private:
    std::string m_message;
};

bool ParseDouble(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

// "A,B" into two numbers.
bool ParsePair(const std::string& text, double& a, double& b)
{
    const size_t comma = text.find(',');
    return comma != std::string::npos && ParseDouble(text.substr(0, comma), a) &&
           ParseDouble(text.substr(comma + 1), b);
}

COptions ParseArguments(int argc, char** argv, bool& help)
{
    COptions o;
    help = false;
    bool codecGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i)
                o.videos.emplace_back(argv[i]);
            break;
        }
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
            if (arg.empty())
                throw CUsageError("an empty video name was given");
            o.videos.push_back(arg);
            continue;
        }
        if (arg == "--help") {
            help = true;
            return o;
        }
        if (arg == "--list-codecs") {
            o.listCodecs = true;
            continue;
        }
        if (arg == "--recursive" || arg == "--resume" || arg == "--hash") {
            // --hash (not in the help): a child of a parallel run that must hash its video.
            (arg == "--recursive" ? o.recursive
             : arg == "--resume"  ? o.resume
                                  : o.wantsRecords) = true;
            continue;
        }
        // Options with a value: "--name value" or "--name=value".
        std::string value;
        const size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            throw CUsageError(arg + " needs a value");
        }

        if (arg == "--area") {
            if (!ParsePair(value, o.areaX, o.areaY) || o.areaX < 0 || o.areaX > 100 ||
                o.areaY < 0 || o.areaY > 100)
                throw CUsageError("--area wants X,Y in percent from 0 to 100, not '" + value + "'");
        } else if (arg == "--area-size") {
            double w = 0, h = 0;
            if (!ParsePair(value, w, h) || w != std::floor(w) || h != std::floor(h) || w < 5 ||
                w > 30 || h < 5 || h > 30)
                throw CUsageError("--area-size wants W,H in whole percent from 5 to 30, not '" +
                                  value + "'");
            o.areaWidth = int(w);
            o.areaHeight = int(h);
        } else if (arg == "--fps") {
            // The analyser counts whole frames per second in a byte.
            if (!ParseDouble(value, o.fallbackFps) || o.fallbackFps < 0.5 || o.fallbackFps >= 255.5)
                throw CUsageError("--fps wants a frame rate from 1 to 255, not '" + value + "'");
        } else if (arg == "--jobs") {
            double jobs = 0;
            if (!ParseDouble(value, jobs) || jobs != std::floor(jobs) || jobs < 1 || jobs > 1024)
                throw CUsageError("--jobs wants a whole number from 1 to 1024, not '" + value +
                                  "'");
            o.jobs = int(jobs);
        } else if (arg == "--text" || arg == "--bitmap" || arg == "--csv" || arg == "--export" ||
                   arg == "--summary" || arg == "--out" || arg == "--codec" || arg == "--signals" ||
                   arg == "--json" || arg == "--record") {
            if (value.empty())
                throw CUsageError(arg + " needs a non-empty value");
            std::string& target = arg == "--text"      ? o.text
                                  : arg == "--bitmap"  ? o.bitmap
                                  : arg == "--csv"     ? o.csv
                                  : arg == "--export"  ? o.exportFile
                                  : arg == "--summary" ? o.summary
                                  : arg == "--out"     ? o.outDir
                                  : arg == "--signals" ? o.signals
                                  : arg == "--json"    ? o.json
                                  : arg == "--record"  ? o.record
                                                       : o.codec;
            target = value;
            codecGiven = codecGiven || arg == "--codec";
        } else {
            throw CUsageError("unknown option " + arg);
        }
    }
    if (codecGiven && o.exportFile.empty() && !o.listCodecs)
        throw CUsageError("--codec needs --export");
    if (o.videos.empty() && !o.listCodecs)
        throw CUsageError("no video given");
    if (o.resume && o.summary.empty() && o.json.empty())
        throw CUsageError("--resume needs --summary or --json");
    if (!o.summary.empty() && o.summary == o.json)
        throw CUsageError("--summary and --json name the same file");
    if (o.jobs == 0)
        o.jobs = int(std::max(1u, std::thread::hardware_concurrency()));
    return o;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Stem(const std::string& path)
{
    std::string name = BaseName(path);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

// Where each video's files go: as given for one video without --out, otherwise
// DIR/<video name without extension>-<file name given>.
std::vector<COutputs> PlanOutputs(const COptions& o)
{
    const bool perVideo = !o.text.empty() || !o.bitmap.empty() || !o.csv.empty() ||
                          !o.exportFile.empty() || !o.signals.empty();
    if (perVideo && o.videos.size() > 1 && o.outDir.empty())
        throw CUsageError("with several videos the per-video files need a folder: give --out DIR");
    const std::string* given[] = {&o.text, &o.bitmap, &o.csv, &o.exportFile, &o.signals};
    constexpr size_t kGiven = std::size(given);
    for (size_t a = 0; a < kGiven; ++a)
        for (size_t b = a + 1; b < kGiven; ++b)
            if (!given[a]->empty() && *given[a] == *given[b])
                throw CUsageError("two outputs of a video name the same file: " + *given[a]);

    std::vector<COutputs> plans;
    for (const std::string& video : o.videos) {
        auto place = [&](const std::string& file) {
            if (file.empty() || o.outDir.empty())
                return file;
            return o.outDir + "/" + Stem(video) + "-" + BaseName(file);
        };
        plans.push_back(
            {place(o.text), place(o.bitmap), place(o.csv), place(o.exportFile), place(o.signals)});
    }
    if (perVideo && !o.outDir.empty())
        for (size_t a = 0; a < o.videos.size(); ++a)
            for (size_t b = a + 1; b < o.videos.size(); ++b)
                if (Stem(o.videos[a]) == Stem(o.videos[b]))
                    throw CUsageError(o.videos[a] + " and " + o.videos[b] +
                                      " would write the same files in " + o.outDir);
    return plans;
}

// Collects the error messages of the libraries, so that a failure can say why.
class CErrorCollector
{
public:
    CErrorCollector()
    {
        CTraceLog::GetInstance();
        CTraceLog::SetObserver(&CErrorCollector::Observe, this);
    }
    ~CErrorCollector() { CTraceLog::SetObserver(nullptr, nullptr); }
    CErrorCollector(const CErrorCollector&) = delete;
    CErrorCollector& operator=(const CErrorCollector&) = delete;

    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_errors.clear();
    }
    // The first error since Clear, in parentheses, or nothing.
    std::string Reason()
    {
        std::lock_guard lock(m_lock);
        return m_errors.empty() ? std::string() : " (" + m_errors.front() + ")";
    }

private:
    static void Observe(void* context, uint32_t type, const char* text, const char*, int)
    {
        if (type != mtError)
            return;
        auto* self = static_cast<CErrorCollector*>(context);
        std::lock_guard lock(self->m_lock);
        self->m_errors.emplace_back(text);
    }

    std::mutex m_lock;
    std::vector<std::string> m_errors; // guarded by m_lock
};

// The end of the pipeline: passes every picture on to the export sink (when there is one),
// notes which of the stated frames arrived and records, for each frame, the analyser's current
// frequency. It also gives the export sink a frame rate when the video states none.
class CBatchSink final : public CVideoToolkitAux::CSink
{
public:
    using CImage = CVI::CImage;
    using CImageFormat = CVI::CImageFormat;
    using CPrecision = CVI::CPrecision;

    struct CRow
    {
        uint32_t frame;
        bool hasFrequency;
        float frequency;
    };

    enum class Rows
    {
        Record,
        Skip,
    };

    // inner: the export sink or null (one reference kept). analyser: not counted; outlives us.
    // The rows cost a little memory per frame and are kept only when wanted.
    CBatchSink(CVideoToolkitAux::CSink* inner, CVideoFilter* analyser, double fallbackFps,
               Rows rows)
        : m_inner(inner), m_analyser(analyser), m_fallbackFps(fallbackFps), m_rowsWanted(rows)
    {
        if (m_inner)
            m_inner->AddRef();
    }

    // The sequence length, told before the video runs.
    void SetFrameCount(uint32_t frames)
    {
        m_frameCount = frames;
        m_arrived.assign(frames, false);
        m_arrivedCount = 0;
    }
    uint32_t GetDelivered() const { return m_delivered.load(std::memory_order_relaxed); }
    // Only after the worker has stopped.
    const std::vector<CRow>& GetRows() const { return m_rows; }
    // How many of the frames 0 .. count - 1 arrived; only after the worker has stopped.
    uint32_t GetArrivedCount() const { return m_arrivedCount; }
    // The stated frames that never arrived, as "10-39, 57 and 120-149" (at most a few runs, then
    // how many more); only after the worker has stopped.
    std::string DescribeMissing() const
    {
        constexpr size_t kShownRuns = 4;
        std::vector<std::string> runs;
        size_t hidden = 0;
        for (uint32_t f = 0; f < m_frameCount;) {
            if (m_arrived[f]) {
                ++f;
                continue;
            }
            uint32_t last = f;
            while (last + 1 < m_frameCount && !m_arrived[last + 1])
                ++last;
            if (runs.size() < kShownRuns)
                runs.push_back(last == f ? std::to_string(f)
                                         : std::to_string(f) + "-" + std::to_string(last));
            else
                ++hidden;
            f = last + 1;
        }
        std::string text;
        for (size_t i = 0; i < runs.size(); ++i)
            text += (i == 0 ? "" : i + 1 == runs.size() && hidden == 0 ? " and " : ", ") + runs[i];
        if (hidden > 0)
            text += " and " + std::to_string(hidden) + " more gap" + (hidden > 1 ? "s" : "");
        return text;
    }
    // After Close: whether the export sink wrote every picture and finished its file (true
    // without an export); reason says why not.
    bool IsExportComplete(std::string& reason) const
    {
        auto* file = dynamic_cast<CAviSinkIface*>(m_inner);
        if (!file)
            return true;
        CString text;
        if (file->IsFileComplete(text))
            return true;
        reason = text.c_str();
        return false;
    }

    bool Open(CImageFormat format, CPrecision precision, uint32_t width, uint32_t height) override
    {
        return !m_inner || m_inner->Open(format, precision, width, height);
    }
    void Close() override
    {
        if (m_inner)
            m_inner->Close();
    }
    void SetFrameRate(double framesPerSecond) override
    {
        if (m_inner)
            m_inner->SetFrameRate(framesPerSecond > 0.0 ? framesPerSecond : m_fallbackFps);
    }
    bool Deliver(CImage* image, uint32_t frameNumber) override
    {
        const bool delivered = !m_inner || m_inner->Deliver(image, frameNumber);
        // Frames past the stated end are not part of the analysed sequence.
        if (frameNumber < m_frameCount && !m_arrived[frameNumber]) {
            m_arrived[frameNumber] = true;
            ++m_arrivedCount;
        }
        if (m_rowsWanted == Rows::Record) {
            // The analyser has just finished this frame; its state is the frame's.
            const CVideoFilter::CState state = m_analyser->GetState();
            // Frames before the first full analysis and the summary frame carry no estimate.
            const bool live = frameNumber > uint32_t(CVideoFilter::kBlockLength) &&
                              frameNumber + 1 < m_frameCount && state.currentPeakBin >= 0;
            m_rows.push_back({frameNumber, live, state.currentFrequency});
        }
        m_delivered.fetch_add(1, std::memory_order_relaxed);
        return delivered;
    }
    double GetRate() override { return m_inner ? m_inner->GetRate() : 1.0; }
    bool SetRate(double rate) override { return m_inner ? m_inner->SetRate(rate) : rate == 1.0; }

private:
    ~CBatchSink() override
    {
        if (m_inner)
            m_inner->Release();
    }

    CVideoToolkitAux::CSink* const m_inner;
    CVideoFilter* const m_analyser;
    const double m_fallbackFps;
    const Rows m_rowsWanted;
    uint32_t m_frameCount = 0; // set before the worker starts
    // Written by the worker while the video runs; read by the main thread after it stopped.
    std::vector<CRow> m_rows;
    std::vector<bool> m_arrived; // by frame number, 0 .. m_frameCount - 1
    uint32_t m_arrivedCount = 0;
    std::atomic<uint32_t> m_delivered{0};
};

class CEndListener final : public CVideoToolkitListener
{
public:
    void OnEndOfVideo() override { m_ended = true; }
    bool HasEnded() const { return m_ended; }

private:
    bool m_ended = false; // the main thread only (ProcessEvents calls us there)
};

template <typename T> struct TReleaser
{
    void operator()(T* object) const
    {
        if (object)
            object->Release();
    }
};
template <typename T> using TRef = std::unique_ptr<T, TReleaser<T>>;
template <typename T> TRef<T> Hold(T* object)
{
    object->AddRef();
    return TRef<T>(object);
}

struct CFileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, CFileCloser>;

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Writes the text to path; on failure the reason.
std::optional<std::string> WriteFile(const std::string& path, const std::string& text)
{
    FilePtr file(std::fopen(path.c_str(), "w"));
    if (!file)
        return std::string(std::strerror(errno));
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size())
        return std::string(std::strerror(errno));
    if (std::fclose(file.release()) != 0)
        return std::string(std::strerror(errno));
    return std::nullopt;
}

class CBatch
{
public:
    explicit CBatch(const COptions& options) : m_options(options) {}

    // Analyses one video and prints its results; on failure prints why and returns false.
    // namedResults: the results follow a line with the video's name.
    bool Analyse(const std::string& video, const COutputs& outputs, bool namedResults,
                 CStudyRecord& record)
    {
        m_errors.Clear();
        std::string why;
        const bool ok = Run(video, outputs, namedResults, record, why);
        if (!ok)
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, video.c_str(), why.c_str());
        return ok;
    }

private:
    bool Run(const std::string& video, const COutputs& outputs, bool namedResults,
             CStudyRecord& record, std::string& why)
    {
        struct stat info;
        if (::stat(video.c_str(), &info) != 0) {
            why = std::string("cannot open the video: ") + std::strerror(errno);
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            why = m_options.recursive
                      ? "a folder without videos"
                      : "a folder without videos (--recursive takes its sub-folders too)";
            return false;
        }

        // The analyser with the desktop program's start values: area 10 % x 10 %, graphs of
        // 30 % x 28 % at top left, left and bottom left, transparency 7, 25 fps, font size 14.
        TRef<CVideoFilter> analyser = Hold(
            new CVideoFilter(nullptr, 10, 10, 0, 0, 30, 28, 1, 30, 28, 4, 30, 28, 7, 7, 25, 14));
        // Samples the checks' extra points in the same pass; declared before the toolkit, so
        // that it outlives the worker on every way out.
        std::unique_ptr<CStudySampler> sampler;
        CEndListener listener;
        CVideoToolkitPtr toolkit(CreateVideoToolkit());
        toolkit->SetListener(&listener);
        toolkit->OpenSource(video.c_str(), nullptr);
        toolkit->SetTransforms({analyser.get()});
        // Nobody sees the frames unless they are exported: draw only the summary page then.
        analyser->SetOverlayDrawn(!outputs.exportFile.empty());

        CVideoToolkitAux::CSink* exportSink = nullptr;
        if (!outputs.exportFile.empty()) {
            if (!toolkit->OpenOutputFile(kOutputFileType, outputs.exportFile.c_str(),
                                         m_options.codec.c_str())) {
                why = "cannot create " + outputs.exportFile + m_errors.Reason();
                return false;
            }
            exportSink = toolkit->GetSink();
        }
        TRef<CBatchSink> sink = Hold(new CBatchSink(
            exportSink, analyser.get(), m_options.fallbackFps,
            outputs.csv.empty() ? CBatchSink::Rows::Skip : CBatchSink::Rows::Record));
        toolkit->SetSink(sink.get());

        // The first control call opens the pipeline.
        const int32_t frames = toolkit->GetDuration();
        if (!toolkit->IsOpened()) {
            why = (exportSink ? "cannot open the video or create " + outputs.exportFile
                              : std::string("cannot open the video")) +
                  m_errors.Reason();
            return false;
        }
        double fps = toolkit->GetFrameRate();
        const char* fpsSource = "video";
        if (fps <= 0.0) {
            if (m_options.fallbackFps <= 0.0) {
                why = "the video states no frame rate; give one with --fps";
                return false;
            }
            fps = m_options.fallbackFps;
            fpsSource = "--fps";
        }
        // Whole frames per second, rounded: 29.97 is analysed as 30, not 29.
        const long wholeFps = std::lround(fps);
        if (wholeFps < 1 || wholeFps > 255) {
            why = "its frame rate of " + Fixed(fps, 2) + " fps is outside the analyser's 1 to 255";
            return false;
        }
        // A video shows frequencies up to half its frame rate; below the band's lower edge there
        // is nothing to find, only the edge bin reported as a result.
        const float bandLow = analyser->GetState().intervalLow;
        if (fps / 2.0 < bandLow) {
            why = "its frame rate of " + Fixed(fps, 2) + " fps shows frequencies only up to " +
                  Fixed(fps / 2.0, 2) + " Hz, below the analysed band from " + Fixed(bandLow, 2) +
                  " Hz";
            return false;
        }
        if (frames < 0) {
            why = "cannot tell how many frames the video has" + m_errors.Reason();
            return false;
        }
        if (frames < kMinimumFrames) {
            why = "too short: " + std::to_string(frames) + " frames, the analysis needs at least " +
                  std::to_string(kMinimumFrames);
            return false;
        }

        // What the desktop program does when a video opens, then the click.
        analyser->SetFrameCount(uint32_t(frames));
        analyser->SetFrameRate(uint8_t(wholeFps));
        analyser->ResetArea();
        analyser->SetAreaSize(float(m_options.areaWidth) / 100.0f,
                              float(m_options.areaHeight) / 100.0f);
        analyser->SelectArea(float(m_options.areaX / 100.0), float(m_options.areaY / 100.0));
        sink->SetFrameCount(uint32_t(frames));
        const CVideoFilter::CState placed = analyser->GetState();
        sampler = std::make_unique<CStudySampler>(
            analyser->GetSampleOffsets(), placed.width, placed.height,
            CStudySampler::CArea{placed.areaLeft, placed.areaTop, placed.areaWidth,
                                 placed.areaHeight},
            uint32_t(frames));
        analyser->SetFrameObserver(sampler.get());
        // Without export nothing looks at a frame but the analysis and the checks, which read
        // their points only: the source converts the rows that hold them and nothing else.
        if (outputs.exportFile.empty())
            if (auto* source = dynamic_cast<CFFmpegSource*>(toolkit->GetSource())) {
                std::vector<uint32_t> offsets = analyser->GetSampleOffsets();
                offsets.insert(offsets.end(), sampler->Offsets().begin(), sampler->Offsets().end());
                source->SetPixelsToConvert(offsets);
            }

        if (!toolkit->Run()) {
            why = "cannot play the video" + m_errors.Reason();
            return false;
        }
        WaitForEnd(*toolkit, listener, *sink, video, frames);
        // Stops the worker and finishes the exported file.
        toolkit.reset();
        analyser->SetFrameObserver(nullptr);

        // The spectrum's time axis takes frame f at f / fps: a frame that never arrived leaves a
        // hole in the signal that no result should hide.
        const CVideoFilter::CState state = analyser->GetState();
        if (sink->GetArrivedCount() != uint32_t(frames)) {
            why = "only " + std::to_string(sink->GetArrivedCount()) + " of its " +
                  std::to_string(frames) + " stated frames arrived (missing: frames " +
                  sink->DescribeMissing() + "); no results";
            return false;
        }
        if (!state.summaryDrawn) {
            why = "the analysis did not reach the last frame; no results" + m_errors.Reason();
            return false;
        }
        std::string exportFailure;
        if (!sink->IsExportComplete(exportFailure)) {
            why = "cannot write " + outputs.exportFile + ": " + exportFailure;
            return false;
        }

        if (!outputs.text.empty() && !analyser->SaveResultsToText(outputs.text.c_str())) {
            why = "cannot write " + outputs.text + m_errors.Reason();
            return false;
        }
        if (!outputs.bitmap.empty() && !analyser->SaveResultsToBitmap(outputs.bitmap.c_str())) {
            why = "cannot write " + outputs.bitmap + m_errors.Reason();
            return false;
        }
        if (!outputs.csv.empty()) {
            std::string text = "frame,time,frequency\n";
            for (const CBatchSink::CRow& row : sink->GetRows())
                text += std::to_string(row.frame) + "," + Fixed(row.frame / fps, 3) + "," +
                        (row.hasFrequency ? Fixed(row.frequency, 2) : std::string()) + "\n";
            if (auto failure = WriteFile(outputs.csv, text)) {
                why = "cannot write " + outputs.csv + ": " + *failure;
                return false;
            }
        }

        // The study's figures from the analyser's own signals (frames 0 .. N - 2).
        const std::vector<uint8_t> signals = analyser->GetSignals();
        if (signals.size() != size_t(CVideoFilter::kSamplePoints) * size_t(frames)) {
            why = "the analyser holds no signals";
            return false;
        }
        if (!outputs.signals.empty()) {
            if (auto failure = WriteSignals(outputs.signals, signals, frames)) {
                why = "cannot write " + outputs.signals + ": " + *failure;
                return false;
            }
        }
        const std::vector<float> axis = analyser->GetFrequencyAxis();
        int peakBin = state.intervalLowBin;
        for (int k = state.intervalLowBin; k <= state.intervalHighBin; ++k)
            if (axis[size_t(k)] == state.sequenceFrequency) {
                peakBin = k;
                break;
            }
        const CFrameTiming timing = ProbeFrameTiming(video);
        CStudyInputs inputs;
        inputs.grid = {signals.data(), CVideoFilter::kSamplePoints, size_t(frames),
                       size_t(frames) - 1};
        inputs.sampler = sampler.get();
        inputs.analysisFps = int(wholeFps);
        inputs.fps = fps;
        inputs.lowBin = state.intervalLowBin;
        inputs.highBin = state.intervalHighBin;
        inputs.peakBin = peakBin;
        inputs.sequenceFrequency = state.sequenceFrequency;
        inputs.variableFrameRate = timing.known && timing.variable;

        record = CStudyRecord();
        record.report = RunStudyChecks(inputs);
        if (m_options.wantsRecords) {
            record.sha256 = FileSha256(video, why);
            if (record.sha256.empty()) {
                why = "cannot read the video for its SHA-256: " + why;
                return false;
            }
        }
        record.file = video;
        record.frames = frames;
        record.fps = fps;
        record.sequenceFrequency = state.sequenceFrequency;
        record.progressLow = state.progressLow;
        record.progressHigh = state.progressHigh;
        record.version = kVersion;
        record.areaX = m_options.areaX;
        record.areaY = m_options.areaY;
        record.areaWidth = m_options.areaWidth;
        record.areaHeight = m_options.areaHeight;
        record.analysisFps = int(wholeFps);
        record.fpsSource = fpsSource;
        record.bandLow = state.intervalLow;
        record.bandHigh = state.intervalHigh;
        record.width = state.width;
        record.height = state.height;
        record.timingKnown = timing.known;
        record.variableFrameRate = inputs.variableFrameRate;

        const std::string lines = CResultsExport::FormatText(state.sequenceFrequency,
                                                             state.progressLow, state.progressHigh);
        if (namedResults)
            std::printf("%s:\n", video.c_str());
        std::printf("%s\n", lines.c_str());
        for (const CStudyWarning& warning : record.report.warnings)
            std::printf("Warning: %s\n", warning.message.c_str());
        std::fflush(stdout);
        return true;
    }

    // One row per sampled frame: its number and the 25 points' bytes.
    static std::optional<std::string>
    WriteSignals(const std::string& path, const std::vector<uint8_t>& signals, int32_t frames)
    {
        std::string text = "frame";
        for (int i = 0; i < CVideoFilter::kSamplePoints; ++i)
            text += ",p" + std::to_string(i);
        text += "\n";
        for (int32_t f = 0; f + 1 < frames; ++f) {
            text += std::to_string(f);
            for (int i = 0; i < CVideoFilter::kSamplePoints; ++i)
                text += "," + std::to_string(signals[size_t(i) * size_t(frames) + size_t(f)]);
            text += "\n";
        }
        return WriteFile(path, text);
    }

    // Serves the source's events until the listener hears the end of the video.
    void WaitForEnd(CVideoToolkit& toolkit, const CEndListener& listener, const CBatchSink& sink,
                    const std::string& video, int32_t frames)
    {
        auto lastReport = std::chrono::steady_clock::now();
        bool shown = false;
        while (!listener.HasEnded()) {
            std::vector<Platform::CWaitable*> handles;
            toolkit.GetWaitHandles(handles);
            const int index =
                handles.empty() ? Platform::kWaitFailed : Platform::WaitForAny(handles, 200);
            if (index >= 0)
                toolkit.ProcessEvents(handles[size_t(index)]);
            else if (index == Platform::kWaitFailed)
                ::usleep(20000);
            if (m_progress &&
                std::chrono::steady_clock::now() - lastReport > std::chrono::milliseconds(200)) {
                lastReport = std::chrono::steady_clock::now();
                std::fprintf(stderr, "\r\033[K%s: frame %u of %d", BaseName(video).c_str(),
                             sink.GetDelivered(), frames);
                std::fflush(stderr);
                shown = true;
            }
        }
        // The progress line goes before anything else is written to the terminal.
        if (shown) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        }
    }

    const COptions& m_options;
    CErrorCollector m_errors;
    const bool m_progress = ::isatty(STDERR_FILENO) != 0;
};

// Where the finished videos' records go: the summary and the JSON file, either or both.
class CRecords
{
public:
    // False after printing why a file cannot be opened.
    bool Open(const COptions& o)
    {
        const CSummaryFile::Mode mode =
            o.resume ? CSummaryFile::Mode::Resume : CSummaryFile::Mode::Create;
        if (!o.summary.empty()) {
            m_summaryPath = o.summary;
            if (auto failure = m_summary.Open(o.summary, mode))
                return Fail(o.summary, "cannot write the summary: " + *failure);
        }
        if (!o.json.empty()) {
            m_jsonPath = o.json;
            if (auto failure = m_json.Open(o.json, mode, kVersion))
                return Fail(o.json, "cannot write the JSON results: " + *failure);
        }
        return true;
    }

    // The videos an earlier run finished: those in the summary, or without one in the JSON.
    const std::set<std::string>& Done() const
    {
        return m_summaryPath.empty() ? m_json.Done() : m_summary.Done();
    }

    // False after printing why a record could not be written.
    bool Add(const std::string& video, const std::string& jsonObject, const std::string& row)
    {
        bool ok = true;
        if (!m_jsonPath.empty())
            if (auto failure = m_json.Add(video, jsonObject))
                ok = Fail(m_jsonPath, "cannot write the JSON results: " + *failure);
        if (!m_summaryPath.empty())
            if (auto failure = m_summary.Append(row))
                ok = Fail(m_summaryPath, "cannot write the summary: " + *failure);
        return ok;
    }

private:
    static bool Fail(const std::string& path, const std::string& why)
    {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, path.c_str(), why.c_str());
        return false;
    }

    std::string m_summaryPath;
    std::string m_jsonPath;
    CSummaryFile m_summary;
    CJsonFile m_json;
};

std::string Exact(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A child's arguments: the analysis settings and the video's own output files.
std::vector<std::string> ChildArguments(const COptions& o, const std::string& video,
                                        const COutputs& outputs)
{
    std::vector<std::string> a = {"--area", Exact(o.areaX) + "," + Exact(o.areaY), "--area-size",
                                  std::to_string(o.areaWidth) + "," + std::to_string(o.areaHeight)};
    auto add = [&a](const char* name, const std::string& value) {
        if (!value.empty()) {
            a.emplace_back(name);
            a.push_back(value);
        }
    };
    if (o.fallbackFps > 0.0)
        add("--fps", Exact(o.fallbackFps));
    add("--text", outputs.text);
    add("--bitmap", outputs.bitmap);
    add("--csv", outputs.csv);
    add("--signals", outputs.signals);
    if (!outputs.exportFile.empty()) {
        add("--export", outputs.exportFile);
        add("--codec", o.codec);
    }
    if (o.wantsRecords)
        a.emplace_back("--hash");
    a.emplace_back("--");
    a.push_back(video);
    return a;
}

// Shows how many videos are done on a terminal; the line is taken away before other output.
class CBatchProgress
{
public:
    explicit CBatchProgress(size_t total) : m_total(total) {}
    void Show(size_t done)
    {
        if (!m_enabled)
            return;
        std::fprintf(stderr, "\r\033[K%zu of %zu videos analysed", done, m_total);
        std::fflush(stderr);
        m_shown = true;
    }
    void Hide()
    {
        if (m_shown)
            std::fputs("\r\033[K", stderr);
        m_shown = false;
    }

private:
    const size_t m_total;
    const bool m_enabled = ::isatty(STDERR_FILENO) != 0;
    bool m_shown = false;
};

// Analyses the videos in child processes, o.jobs at a time. Results and failures are printed in
// the order of the videos; the records are written as each video finishes.
int AnalyseInChildren(const COptions& o, const std::vector<size_t>& todo,
                      const std::vector<COutputs>& plans, CRecords& records, bool named)
{
    std::vector<std::vector<std::string>> tasks;
    for (size_t index : todo)
        tasks.push_back(ChildArguments(o, o.videos[index], plans[index]));
    int status = 0;
    size_t done = 0;
    CBatchProgress progress(todo.size());
    auto finished = [&](size_t task, const CChildResult& result) {
        ++done;
        if (result.status == 0) {
            const size_t end = result.record.find('\n');
            if (end == std::string::npos) {
                status = 1;
            } else if (!records.Add(o.videos[todo[task]], result.record.substr(0, end),
                                    result.record.substr(end + 1))) {
                status = 1;
            }
        }
        progress.Show(done);
    };
    auto inOrder = [&](size_t task, const CChildResult& result) {
        progress.Hide();
        const std::string& video = o.videos[todo[task]];
        if (result.status == 0 && named)
            std::printf("%s:\n", video.c_str());
        std::fputs(result.out.c_str(), stdout);
        std::fflush(stdout);
        std::fputs(result.err.c_str(), stderr);
        if (result.status != 0) {
            status = 1;
            if (result.signal != 0)
                std::fprintf(stderr, "%s: %s: the analysis was stopped by signal %d (%s)\n",
                             kProgram, video.c_str(), result.signal, strsignal(result.signal));
            else if (result.err.empty())
                std::fprintf(stderr, "%s: %s: the analysis ended with status %d\n", kProgram,
                             video.c_str(), result.status);
        } else if (result.record.find('\n') == std::string::npos) {
            std::fprintf(stderr, "%s: %s: the analysis left no record\n", kProgram, video.c_str());
        }
        std::fflush(stderr);
        progress.Show(done);
    };
    std::string why;
    if (!CChildRunner::Run(tasks, o.jobs, finished, inOrder, why)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
        return 1;
    }
    progress.Hide();
    return status;
}

int ListCodecs()
{
    CVideoToolkitPtr toolkit(CreateVideoToolkit());
    std::vector<CString> names;
    if (!toolkit->EnumCompressors(kOutputFileType, names))
        return 1;
    for (const CString& name : names)
        std::printf("%s\n", name.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The overlay's fonts stay cached in cairo and fontconfig until they are told to let go; a
    // program that is done with them says so, which keeps leak checkers to our own memory.
    struct CFontCacheRelease
    {
        ~CFontCacheRelease()
        {
            cairo_debug_reset_static_data();
            FcFini();
        }
    } fontCacheRelease;

    COptions options;
    std::vector<COutputs> plans;
    try {
        bool help = false;
        options = ParseArguments(argc, argv, help);
        if (help) {
            PrintUsage(stdout);
            return 0;
        }
        options.videos = ExpandVideoArguments(
            options.videos, options.recursive ? FolderSearch::Recursive : FolderSearch::TopOnly);
        options.wantsRecords =
            options.wantsRecords || !options.summary.empty() || !options.json.empty();
        plans = PlanOutputs(options);
    } catch (const CUsageError& error) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, error.What().c_str(),
                     kProgram);
        return 2;
    }
    if (options.listCodecs)
        return ListCodecs();

    if (!options.outDir.empty() && ::mkdir(options.outDir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "%s: %s: cannot create the folder: %s\n", kProgram,
                     options.outDir.c_str(), std::strerror(errno));
        return 1;
    }
    CRecords records;
    if (!records.Open(options))
        return 1;

    // What is left to do: with --resume, the videos an earlier run has not finished.
    std::vector<size_t> todo;
    for (size_t i = 0; i < options.videos.size(); ++i)
        if (!options.resume || !records.Done().count(ComparablePath(options.videos[i])))
            todo.push_back(i);
    if (todo.size() < options.videos.size())
        std::fprintf(stderr, "%s: %zu of %zu videos were analysed before and are skipped\n",
                     kProgram, options.videos.size() - todo.size(), options.videos.size());
    const bool named = options.videos.size() > 1;

    // Several videos are analysed in child processes, one each, even one at a time: a video
    // then never sees state that an earlier one left in the libraries.
    if (todo.size() > 1 && options.record.empty())
        return AnalyseInChildren(options, todo, plans, records, named);

    int status = 0;
    CBatch batch(options);
    for (size_t index : todo) {
        const std::string& video = options.videos[index];
        CStudyRecord record;
        if (!batch.Analyse(video, plans[index], named, record)) {
            status = 1;
            continue;
        }
        const std::string object = JsonObject(record);
        const std::string row = SummaryRow(record);
        if (!options.record.empty()) {
            if (auto failure = WriteFile(options.record, object + "\n" + row)) {
                std::fprintf(stderr, "%s: %s: cannot write the record: %s\n", kProgram,
                             options.record.c_str(), failure->c_str());
                status = 1;
            }
        }
        if (!records.Add(video, object, row))
            status = 1;
    }
    return status;
}
