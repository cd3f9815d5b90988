/*
 * Writes each analysed video's results as a row of a CSV summary and as an object in a JSON file,
 * and reads both back so that an interrupted batch can resume. SummaryRow and JsonObject format a
 * CStudyRecord, with CsvField and JsonString quoting its texts. CSummaryFile appends rows and
 * flushes after each one. CJsonFile keeps every object in memory and rewrites the whole file
 * through a temporary on each Add. On resume both recover the set of files already done (m_done),
 * keyed by ComparablePath.
 */
#include "analysis/studyrecord.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Stored once in the JSON file's heading, beside the version, to describe how the refined
// frequency was obtained.
const char* const kRefinedMethod =
    "the 25 sampled signals over the whole sequence, each cut into Hann windows of up to 512 "
    "frames (half overlapping), mean and linear trend removed, zero-padded to 4096 points or "
    "more, power summed; the largest value within two of the analyser's bins of its peak, "
    "interpolated by a parabola through the logarithms of the three powers around it; in Hz at "
    "the video's exact frame rate";

namespace {

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Up to ten significant digits with no trailing zeros: 0.25 stays "0.25" and 1e-12 prints as
// "1e-12", so values of any size fit a CSV or JSON field.
std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Frequencies that are not known (negative) are empty in the summary and null in the JSON.
std::string CsvFrequency(double hz, int decimals)
{
    return hz >= 0.0 ? Fixed(hz, decimals) : std::string();
}
std::string JsonFrequency(double hz, int decimals)
{
    return hz >= 0.0 ? Fixed(hz, decimals) : std::string("null");
}

// Codes are separated by single spaces, as in "lighting low-quality". They hold no comma, so
// CsvField leaves the result unquoted.
std::string WarningCodes(const CStudyReport& report)
{
    std::string codes;
    for (const CStudyWarning& warning : report.warnings)
        codes += (codes.empty() ? "" : " ") + warning.code;
    return codes;
}

std::string ErrorText()
{
    return std::strerror(errno);
}

// Decodes the JSON string that starts at text[at] (the opening quote) as we write them; empty
// when it is not one.
std::string DecodeJsonString(const std::string& text, size_t at)
{
    std::string value;
    if (at >= text.size() || text[at] != '"')
        return value;
    for (size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            return value;
        if (c != '\\') {
            value += c;
            continue;
        }
        if (++i >= text.size())
            break;
        switch (text[i]) {
        case 'n':
            value += '\n';
            break;
        case 't':
            value += '\t';
            break;
        case 'r':
            value += '\r';
            break;
        case 'u': {
            // Four hex digits must follow the u, at i + 1 to i + 4.
            if (i + 4 >= text.size())
                return {};
            const unsigned code = unsigned(std::stoul(text.substr(i + 1, 4), nullptr, 16));
            i += 4;
            if (code < 0x80) {
                value += char(code);
            } else if (code < 0x800) {
                value += char(0xc0 | (code >> 6));
                value += char(0x80 | (code & 0x3f));
            } else {
                value += char(0xe0 | (code >> 12));
                value += char(0x80 | ((code >> 6) & 0x3f));
                value += char(0x80 | (code & 0x3f));
            }
            break;
        }
        default:
            value += text[i];
        }
    }
    return {};
}

// The length of a valid UTF-8 sequence at text[i], or 0.
size_t Utf8Length(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    // The lead byte gives the length: 0xxxxxxx one, 110xxxxx two, 1110xxxx three, 11110xxx four.
    // Any other lead, a sequence running past the end, or a following byte not of the form
    // 10xxxxxx gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || i + n > text.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xc0) != 0x80)
            return 0;
    // Overlong two-byte forms.
    if (n == 2 && c < 0xc2)
        return 0;
    return n;
}

} // namespace

// Quotes only when the text holds a comma, a quote or a line break. Quotes inside are doubled, so
// a"b becomes "a""b".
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

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\t') {
            out += "\\t";
            ++i;
        } else if (c == '\r') {
            out += "\\r";
            ++i;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else if (const size_t n = Utf8Length(text, i)) {
            out.append(text, i, n);
            i += n;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

std::string ComparablePath(const std::string& path)
{
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and normalises the rest; on any
    // error the path is compared as given. The readers and Add all use it, so one video written
    // under two spellings of its path counts once.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

std::string SummaryHeader()
{
    // The first six columns are those of earlier versions, in their order.
    return "file,frames,fps,sequence frequency,interval low,interval high,version,area x,area y,"
           "area width,area height,analysis fps,fps source,band low,band high,sha256,width,"
           "height,peak quality,refined frequency,placement agreement,background quality,"
           "unshared frequency,warnings";
}

// The column order must match SummaryHeader, which CSummaryFile::Open compares before resuming.
// Unknown frequencies and an unchecked placement or lighting check leave their fields empty.
// Placement shows as agree/grids, such as 3/4.
std::string SummaryRow(const CStudyRecord& r)
{
    char fps[32];
    // %g keeps a whole rate short (30) and prints a fractional one to six significant digits
    // (29.97).
    std::snprintf(fps, sizeof fps, "%g", r.fps);
    const CStudyReport& s = r.report;
    // The interval is the progress range without its 1 Hz margins, as in the text file.
    std::string row = CsvField(r.file) + "," + std::to_string(r.frames) + "," + fps + "," +
                      Fixed(r.sequenceFrequency, 2) + "," + Fixed(r.progressLow + 1.0f, 2) + "," +
                      Fixed(r.progressHigh - 1.0f, 2);
    row += "," + CsvField(r.version) + "," + Number(r.areaX) + "," + Number(r.areaY) + "," +
           std::to_string(r.areaWidth) + "," + std::to_string(r.areaHeight) + "," +
           std::to_string(r.analysisFps) + "," + CsvField(r.fpsSource) + "," + Fixed(r.bandLow, 2) +
           "," + Fixed(r.bandHigh, 2) + "," + r.sha256 + "," + std::to_string(r.width) + "," +
           std::to_string(r.height) + "," + Fixed(s.peakQuality, 1) + "," +
           CsvFrequency(s.refined, 4) + "," +
           (s.placementGrids > 0
                ? std::to_string(s.placementAgree) + "/" + std::to_string(s.placementGrids)
                : std::string()) +
           "," + (s.flickerChecked ? Fixed(s.backgroundQuality, 1) : std::string()) + "," +
           CsvFrequency(s.unsharedFrequency, 2) + "," + CsvField(WarningCodes(s));
    return row + "\n";
}

// Each object is a single line because JsonString escapes every line break. CJsonFile::Open relies
// on this when it reads the file back line by line, expecting each object to begin with {"file":
// followed by the file's string.
std::string JsonObject(const CStudyRecord& r)
{
    const CStudyReport& s = r.report;
    std::string o = "{\"file\": " + JsonString(r.file);
    o += ", \"version\": " + JsonString(r.version);
    o += ", \"sha256\": " + JsonString(r.sha256);
    o += ", \"frames\": " + std::to_string(r.frames);
    o += ", \"width\": " + std::to_string(r.width) + ", \"height\": " + std::to_string(r.height);
    o += ", \"fps\": " + Number(r.fps) + ", \"fps_source\": " + JsonString(r.fpsSource);
    o += ", \"variable_frame_rate\": ";
    // null when the video's timing was not known, otherwise the flag.
    o += !r.timingKnown ? "null" : r.variableFrameRate ? "true" : "false";
    o += ", \"settings\": {\"area\": {\"x\": " + Number(r.areaX) + ", \"y\": " + Number(r.areaY) +
         ", \"width\": " + std::to_string(r.areaWidth) +
         ", \"height\": " + std::to_string(r.areaHeight) + "}";
    o += ", \"analysis_fps\": " + std::to_string(r.analysisFps);
    o += ", \"band\": {\"low\": " + Fixed(r.bandLow, 2) + ", \"high\": " + Fixed(r.bandHigh, 2) +
         "}}";
    o += ", \"sequence_frequency\": " + Fixed(r.sequenceFrequency, 2);
    o += ", \"interval\": {\"low\": " + Fixed(r.progressLow + 1.0f, 2) +
         ", \"high\": " + Fixed(r.progressHigh - 1.0f, 2) + "}";
    o += ", \"peak_quality\": " + Fixed(s.peakQuality, 2);
    o += ", \"refined\": " + JsonFrequency(s.refined, 6);
    o += ", \"placement\": ";
    if (s.placementGrids > 0) {
        o += "{\"agree\": " + std::to_string(s.placementAgree) +
             ", \"grids\": " + std::to_string(s.placementGrids) + ", \"frequencies\": [";
        for (size_t i = 0; i < s.placementFrequencies.size(); ++i)
            o += (i ? ", " : "") + Fixed(s.placementFrequencies[i], 2);
        o += "]}";
    } else {
        o += "null";
    }
    o += ", \"lighting\": ";
    if (s.flickerChecked)
        o += "{\"background_quality\": " + Fixed(s.backgroundQuality, 2) +
             ", \"background_relative_power\": " + Number(s.backgroundPower) +
             ", \"background_shares\": " + (s.backgroundShares ? "true" : "false") +
             ", \"unshared_frequency\": " + JsonFrequency(s.unsharedFrequency, 6) + "}";
    else
        o += "null";
    o += ", \"warnings\": [";
    for (size_t i = 0; i < s.warnings.size(); ++i)
        o += std::string(i ? ", " : "") + "{\"code\": " + JsonString(s.warnings[i].code) +
             ", \"message\": " + JsonString(s.warnings[i].message) + "}";
    o += "]}";
    return o;
}

// ---------------------------------------------------------------------------------------------
// Reading back

std::vector<std::string> CsvFirstFields(const std::string& text, size_t& completeLength,
                                        std::string* header)
{
    // Unquoted characters are kept only before a record's first unquoted comma, and carriage
    // returns outside quotes are dropped. Text inside quotes is always kept, with a doubled quote
    // read as one. completeLength ends after the last newline outside quotes, so a final record
    // without its newline is neither returned nor counted. The header line comes back as read,
    // minus its newline.
    std::vector<std::string> firsts;
    completeLength = 0;
    std::string field;
    std::string line;
    bool quoted = false;
    bool firstField = true;
    bool firstRecord = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',' && firstField) {
            firstField = false;
        } else if (c == '\n') {
            if (firstRecord) {
                if (header)
                    *header = line;
            } else {
                firsts.push_back(field);
            }
            firstRecord = false;
            completeLength = i + 1;
            field.clear();
            line.clear();
            firstField = true;
            continue;
        } else if (firstField && c != '\r') {
            field += c;
        }
        if (firstRecord)
            line += c;
    }
    return firsts;
}

// Resume keeps the file when it holds at least one whole line and that line equals SummaryHeader.
// The rows' first fields become m_done, a cut-off tail is truncated away, and the file is reopened
// for appending. A missing file, or one without a complete line, is created anew with the header,
// as in the other mode.
std::optional<std::string> CSummaryFile::Open(const std::string& path, Mode mode)
{
    m_done.clear();
    if (mode == Mode::Resume) {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream content;
            content << in.rdbuf();
            const std::string text = content.str();
            size_t complete = 0;
            std::string header;
            const std::vector<std::string> files = CsvFirstFields(text, complete, &header);
            if (complete > 0) {
                // A different header means different columns, so the file is left untouched and
                // the error returned.
                if (header != SummaryHeader())
                    return std::string("its columns are not this version's; cannot resume it");
                for (const std::string& file : files)
                    m_done.insert(ComparablePath(file));
                // A row cut short by the interruption goes; the rows after it are whole.
                if (complete < text.size() && ::truncate(path.c_str(), off_t(complete)) != 0)
                    return ErrorText();
                m_file.reset(std::fopen(path.c_str(), "a"));
                if (!m_file)
                    return ErrorText();
                return std::nullopt;
            }
        }
    }
    m_file.reset(std::fopen(path.c_str(), "w"));
    if (!m_file)
        return ErrorText();
    const std::string header = SummaryHeader() + "\n";
    // Each write is flushed, here and in Append, so rows reach the file as they are written. An
    // interruption leaves at most a partial last line, which Open in Resume mode truncates.
    if (std::fwrite(header.data(), 1, header.size(), m_file.get()) != header.size() ||
        std::fflush(m_file.get()) != 0)
        return ErrorText();
    return std::nullopt;
}

std::optional<std::string> CSummaryFile::Append(const std::string& row)
{
    if (!m_file)
        return std::string("the summary is not open");
    if (std::fwrite(row.data(), 1, row.size(), m_file.get()) != row.size() ||
        std::fflush(m_file.get()) != 0)
        return ErrorText();
    return std::nullopt;
}

// Resume reads the lines that begin with {"file": , drops the comma that separates them, and keys
// each by its decoded path after ComparablePath; every other line is skipped. Write then rewrites
// the file, so in Create mode it starts as an empty list.
std::optional<std::string> CJsonFile::Open(const std::string& path, CSummaryFile::Mode mode,
                                           const std::string& version)
{
    m_path = path;
    m_version = version;
    m_objects.clear();
    m_done.clear();
    if (mode == CSummaryFile::Mode::Resume) {
        std::ifstream in(path, std::ios::binary);
        static const std::string kStart = "{\"file\": ";
        for (std::string line; in && std::getline(in, line);) {
            if (line.rfind(kStart, 0) != 0)
                continue;
            if (!line.empty() && line.back() == ',')
                line.pop_back();
            const std::string file = ComparablePath(DecodeJsonString(line, kStart.size()));
            m_objects.emplace_back(file, line);
            m_done.insert(file);
        }
    }
    return Write();
}

std::optional<std::string> CJsonFile::Add(const std::string& file, const std::string& object)
{
    const std::string key = ComparablePath(file);
    bool replaced = false;
    // Every entry with the same key is replaced, so a video analysed again keeps its place in the
    // list instead of appearing twice.
    for (auto& entry : m_objects) {
        if (entry.first == key) {
            entry.second = object;
            replaced = true;
        }
    }
    if (!replaced)
        m_objects.emplace_back(key, object);
    m_done.insert(key);
    return Write();
}

// The whole file is rebuilt from m_objects each time, written to the path plus ".part", and
// renamed over the path. The file at the path is therefore either the previous whole version or
// the new one. On any failure the temporary is removed and the old file stays.
std::optional<std::string> CJsonFile::Write()
{
    std::string text = "{\"program\": \"kelvora-analyse\", \"version\": " + JsonString(m_version) +
                       ",\n\"refined_method\": " + JsonString(kRefinedMethod) +
                       ",\n\"videos\": [\n";
    // Objects are separated by a comma at the end of every line but the last, the form Open strips
    // when reading back.
    for (size_t i = 0; i < m_objects.size(); ++i)
        text += m_objects[i].second + (i + 1 < m_objects.size() ? ",\n" : "\n");
    text += "]}\n";
    const std::string temporary = m_path + ".part";
    {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(temporary.c_str(), "w"),
                                                   &std::fclose);
        if (!file)
            return ErrorText();
        if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() ||
            std::fflush(file.get()) != 0) {
            const std::string why = ErrorText();
            std::remove(temporary.c_str());
            return why;
        }
        // Closed explicitly so that a failure to flush the last buffer is seen before the rename.
        if (std::fclose(file.release()) != 0) {
            const std::string why = ErrorText();
            std::remove(temporary.c_str());
            return why;
        }
    }
    if (std::rename(temporary.c_str(), m_path.c_str()) != 0) {
        const std::string why = ErrorText();
        std::remove(temporary.c_str());
        return why;
    }
    return std::nullopt;
}
