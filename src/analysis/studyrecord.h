// What kelvora-analyse records about each video for a study, and the two files that hold it: the
// summary CSV (one row per video, appended as each video finishes, so that an interrupted run
// keeps what it did and --resume can skip it) and the JSON results (one object per video, the file
// rewritten whole after each video, so that it is always a complete document).
#pragma once

#include "analysis/studychecks.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct CStudyRecord
{
    std::string file;
    int32_t frames = 0;
    double fps = 0.0; // the rate of the video (or of --fps), as the analysis is timed by it
    float sequenceFrequency = 0.0f;
    float progressLow = 0.0f; // the analyser's progress range, margins included
    float progressHigh = 0.0f;
    std::string version;
    double areaX = 0.0; // centre, percent of the picture
    double areaY = 0.0;
    int areaWidth = 0; // percent
    int areaHeight = 0;
    int analysisFps = 0;   // the analyser's whole frames per second
    std::string fpsSource; // "video" or "--fps"
    float bandLow = 0.0f;  // Hz
    float bandHigh = 0.0f;
    std::string sha256;
    int32_t width = 0;
    int32_t height = 0;
    bool timingKnown = false; // the frames' timestamps could be read
    bool variableFrameRate = false;
    CStudyReport report;
};

// How the refined frequency is obtained, for the help text and the JSON.
extern const char* const kRefinedMethod;

// The summary's header line (without the line break) and a video's row (with it).
std::string SummaryHeader();
std::string SummaryRow(const CStudyRecord& record);
// A video's JSON object on one line (without a line break).
std::string JsonObject(const CStudyRecord& record);

// CSV text of a field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text);
// JSON text of a string, quoted; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

// A path in a form that compares equal for the same file however it was written.
std::string ComparablePath(const std::string& path);

// The summary file. Open starts it anew (header only) or, to resume, reads the videos it holds,
// drops a last row cut short by an interruption and appends after the rest. Rows are written
// whole and flushed, one per finished video.
class CSummaryFile
{
public:
    enum class Mode
    {
        Create,
        Resume,
    };
    // Nothing on success; otherwise why not.
    std::optional<std::string> Open(const std::string& path, Mode mode);
    // The files already in the summary (ComparablePath), read by a resuming Open.
    const std::set<std::string>& Done() const { return m_done; }
    std::optional<std::string> Append(const std::string& row);

private:
    struct CCloser
    {
        void operator()(FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<FILE, CCloser> m_file;
    std::set<std::string> m_done;
};

// The JSON results: {"program", "version", "refined_method", "videos": [...]}, each video's
// object on a line of its own. Resuming keeps the objects of an earlier run; a video analysed
// again replaces its old object.
class CJsonFile
{
public:
    // Reads the objects of an earlier run when resuming (a missing file is an empty one).
    std::optional<std::string> Open(const std::string& path, CSummaryFile::Mode mode,
                                    const std::string& version);
    const std::set<std::string>& Done() const { return m_done; }
    // Adds or replaces the video's object and rewrites the file (through a temporary file, so
    // that it is never left half written).
    std::optional<std::string> Add(const std::string& file, const std::string& object);

private:
    std::optional<std::string> Write();

    std::string m_path;
    std::string m_version;
    std::vector<std::pair<std::string, std::string>> m_objects; // comparable path, object
    std::set<std::string> m_done;
};

// The first field of each complete CSV record in text, and the length of text up to the end of
// the last complete record (one ended by a line break outside quotes).
std::vector<std::string> CsvFirstFields(const std::string& text, size_t& completeLength,
                                        std::string* header);
