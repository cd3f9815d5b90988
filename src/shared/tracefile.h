// The trace log's tab-separated text file, shared by the trace log's file mode and the trace
// server so that the two write interchangeable files.
//
// Lines end with CR LF. The first line is kHeader; every further line is one line of one message.
// Each line goes to the file with one unbuffered write call, so a crash loses no finished line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

class CTraceFile
{
public:
    // Below the user's state folder, the same sub-path as the program's per-user settings.
    static constexpr const char* kPerUserSubPath = "Vornlab/Kelvora";

    struct Place
    {
        std::string path;    // where the file goes; empty when no place can be written
        std::string refused; // the places tried in vain, each with its reason, for a report
    };
    // Where the log file "trace-<processName>.csv" of a process goes: in programFolder (with its
    // trailing '/'; empty: the current folder) when the file can be written there, else in the
    // user's state folder + kPerUserSubPath, whose missing levels are created. An installed
    // program's folder is not the user's to write in. Each place is tried by opening the file for
    // writing, which leaves an empty file where there was none.
    static Place ChoosePlace(const std::string& programFolder, const std::string& processName);

    static constexpr const char* kHeader =
        "Type\tPID\tPName\tDate\tTime\tCounter [ms]\tModule\tLine\tMessage\r\n";
    // A file line, with its CR LF and terminating zero, fits this many bytes; longer ones are cut.
    static constexpr size_t kLineBufferSize = 32656;

    CTraceFile() = default;
    CTraceFile(const CTraceFile&) = delete;
    CTraceFile& operator=(const CTraceFile&) = delete;
    ~CTraceFile() { Close(); }

    // Creates the file (replacing an existing one) and writes the header line.
    bool Create(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Writes text as it is, in one write call; failures are ignored.
    void WriteRaw(const char* text, size_t length) const;

    // Formats one line into out (kLineBufferSize bytes) and returns its length: the fields in the
    // form "%s\t%u\t%s\t%s\t%s\t%.3f\t%s\t%d\t%s\r\n", the text's tabs expanded to the next column
    // that is a multiple of 8, cut so that the line still ends with CR LF.
    static size_t FormatLine(char* out, const char* typeName, uint32_t pid, const char* processName,
                             const char* date, const char* time, double counterMs,
                             const char* module, int line, const char* text);

    // The date in the user's short date format ("%x"; "%d.%d.%d" when that fails) and the time in
    // the user's time format ("%X"; "%d:%d:%d").
    static void FormatDate(const tm& moment, char* out, size_t size);
    static void FormatTime(const tm& moment, char* out, size_t size);

private:
    int m_fd = -1;
};
