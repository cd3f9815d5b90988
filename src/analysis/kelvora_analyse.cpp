// kelvora-analyse: the tremor analysis without the desktop program, for people who analyse many
// recordings. Every video plays through the video toolkit with the tremor analyser, as fast as the
// machine allows, with the area of interest placed from the command line; the results go to
// standard output and, on request, to the text, bitmap, per-frame CSV, summary CSV and annotated
// video files.
//
// Exit status: 0 when every video was analysed, 1 when any failed (each failure says which file
// and why; the others still run), 2 for a usage error (nothing is analysed).
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include <string>
#include <vector>

#include "analysis/resultsexport.h"
#include "analysis/videofilter.h"
#include "platform/kernelobjects.h"
#include "shared/trace.h"
#include "videotoolkit/avisinkiface.h"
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
// The live analysis needs 128 frames of history before its first estimate.
constexpr int32_t kMinimumFrames = CVideoFilter::kBlockLength + 2;

void PrintUsage(FILE* to)
{
    std::fputs(
        "Usage: kelvora-analyse [options] VIDEO...\n"
        "Measures the tremor frequency in each video and prints the two result lines.\n"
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
        "  --summary FILE    write one CSV row per video: file, frames, fps, sequence\n"
        "                    frequency, interval low, interval high\n"
        "  --out DIR         folder of the per-video files, each named VIDEO-FILE after its video\n"
        "                    (required for them with several videos)\n"
        "  --help            this text\n"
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
    std::string text, bitmap, csv, exportFile, summary, outDir;
    std::string codec = kDefaultCodec;
    bool listCodecs = false;
    std::vector<std::string> videos;
};

// The files one video writes; empty for those not asked for.
struct COutputs
{
    std::string text, bitmap, csv, exportFile;
};

// What a video's analysis found, for standard output and the summary.
struct CResult
{
    std::string video;
    int32_t frames = 0;
    double fps = 0.0;
    float sequenceFrequency = 0.0f;
    float progressLow = 0.0f;
    float progressHigh = 0.0f;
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
        } else if (arg == "--text" || arg == "--bitmap" || arg == "--csv" || arg == "--export" ||
                   arg == "--summary" || arg == "--out" || arg == "--codec") {
            if (value.empty())
                throw CUsageError(arg + " needs a non-empty value");
            std::string& target = arg == "--text"      ? o.text
                                  : arg == "--bitmap"  ? o.bitmap
                                  : arg == "--csv"     ? o.csv
                                  : arg == "--export"  ? o.exportFile
                                  : arg == "--summary" ? o.summary
                                  : arg == "--out"     ? o.outDir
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
    const bool perVideo =
        !o.text.empty() || !o.bitmap.empty() || !o.csv.empty() || !o.exportFile.empty();
    if (perVideo && o.videos.size() > 1 && o.outDir.empty())
        throw CUsageError("with several videos the per-video files need a folder: give --out DIR");
    const std::string* given[] = {&o.text, &o.bitmap, &o.csv, &o.exportFile};
    for (size_t a = 0; a < 4; ++a)
        for (size_t b = a + 1; b < 4; ++b)
            if (!given[a]->empty() && *given[a] == *given[b])
                throw CUsageError("two outputs of a video name the same file: " + *given[a]);

    std::vector<COutputs> plans;
    for (const std::string& video : o.videos) {
        auto place = [&](const std::string& file) {
            if (file.empty() || o.outDir.empty())
                return file;
            return o.outDir + "/" + Stem(video) + "-" + BaseName(file);
        };
        plans.push_back({place(o.text), place(o.bitmap), place(o.csv), place(o.exportFile)});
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

// CSV text of a field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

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

    // Analyses one video; on failure prints why and returns false.
    bool Analyse(const std::string& video, const COutputs& outputs)
    {
        m_errors.Clear();
        std::string why;
        const bool ok = Run(video, outputs, why);
        if (!ok)
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, video.c_str(), why.c_str());
        return ok;
    }

    const std::vector<CResult>& GetResults() const { return m_results; }

private:
    bool Run(const std::string& video, const COutputs& outputs, std::string& why)
    {
        struct stat info;
        if (::stat(video.c_str(), &info) != 0) {
            why = std::string("cannot open the video: ") + std::strerror(errno);
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            why = "cannot open the video: it is a folder";
            return false;
        }

        // The analyser with the desktop program's start values: area 10 % x 10 %, graphs of
        // 30 % x 28 % at top left, left and bottom left, transparency 7, 25 fps, font size 14.
        TRef<CVideoFilter> analyser = Hold(
            new CVideoFilter(nullptr, 10, 10, 0, 0, 30, 28, 1, 30, 28, 4, 30, 28, 7, 7, 25, 14));
        CEndListener listener;
        CVideoToolkitPtr toolkit(CreateVideoToolkit());
        toolkit->SetListener(&listener);
        toolkit->OpenSource(video.c_str(), nullptr);
        toolkit->SetTransforms({analyser.get()});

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
        if (fps <= 0.0) {
            if (m_options.fallbackFps <= 0.0) {
                why = "the video states no frame rate; give one with --fps";
                return false;
            }
            fps = m_options.fallbackFps;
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

        if (!toolkit->Run()) {
            why = "cannot play the video" + m_errors.Reason();
            return false;
        }
        WaitForEnd(*toolkit, listener, *sink, video, frames);
        // Stops the worker and finishes the exported file.
        toolkit.reset();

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

        const std::string lines = CResultsExport::FormatText(state.sequenceFrequency,
                                                             state.progressLow, state.progressHigh);
        if (m_options.videos.size() > 1)
            std::printf("%s:\n", video.c_str());
        std::printf("%s\n", lines.c_str());
        std::fflush(stdout);
        m_results.push_back(
            {video, frames, fps, state.sequenceFrequency, state.progressLow, state.progressHigh});
        return true;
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
    std::vector<CResult> m_results;
};

std::optional<std::string> WriteSummary(const std::string& path,
                                        const std::vector<CResult>& results)
{
    std::string text = "file,frames,fps,sequence frequency,interval low,interval high\n";
    for (const CResult& r : results) {
        char fps[32];
        std::snprintf(fps, sizeof fps, "%g", r.fps);
        // The interval is the progress range without its 1 Hz margins, as in the text file.
        text += CsvField(r.video) + "," + std::to_string(r.frames) + "," + fps + "," +
                Fixed(r.sequenceFrequency, 2) + "," + Fixed(r.progressLow + 1.0f, 2) + "," +
                Fixed(r.progressHigh - 1.0f, 2) + "\n";
    }
    return WriteFile(path, text);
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
        plans = PlanOutputs(options);
    } catch (const CUsageError& error) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, error.What().c_str(),
                     kProgram);
        return 2;
    }
    if (options.listCodecs)
        return ListCodecs();

    int status = 0;
    if (!options.outDir.empty() && ::mkdir(options.outDir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "%s: %s: cannot create the folder: %s\n", kProgram,
                     options.outDir.c_str(), std::strerror(errno));
        return 1;
    }
    CBatch batch(options);
    for (size_t i = 0; i < options.videos.size(); ++i)
        if (!batch.Analyse(options.videos[i], plans[i]))
            status = 1;
    if (!options.summary.empty()) {
        if (auto failure = WriteSummary(options.summary, batch.GetResults())) {
            std::fprintf(stderr, "%s: %s: cannot write the summary: %s\n", kProgram,
                         options.summary.c_str(), failure->c_str());
            status = 1;
        }
    }
    return status;
}
