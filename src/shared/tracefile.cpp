#include "shared/tracefile.h"

#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The user's time formats (LC_TIME from the environment), whatever the process's global locale.
locale_t UserTimeLocale()
{
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    }();
    return locale;
}

// Whether path can be opened for writing, by trying; errno says why not. Not blocking keeps a FIFO
// without a reader from holding the program up.
bool CanWrite(const std::string& path)
{
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Creates the missing levels of an absolute folder, each new one for the user alone. Failures
// show when the file in it is tried.
void CreateLevels(const std::string& folder)
{
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            return;
    }
}

} // namespace

CTraceFile::Place CTraceFile::ChoosePlace(const std::string& programFolder,
                                          const std::string& processName)
{
    const std::string name = "trace-" + processName + ".csv";
    Place place;
    place.path = programFolder + name;
    if (CanWrite(place.path))
        return place;
    place.refused = place.path + " (" + std::strerror(errno) + ")";

    std::string folder = Platform::GetStateFolder();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    folder += kPerUserSubPath;
    CreateLevels(folder);
    place.path = folder + "/" + name;
    if (CanWrite(place.path))
        return place;
    place.refused += " or " + place.path + " (" + std::strerror(errno) + ")";
    place.path.clear();
    return place;
}

bool CTraceFile::Create(const std::string& path)
{
    Close();
    // Appending keeps whole lines whole should another process write to the same file.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return false;
    WriteRaw(kHeader, std::strlen(kHeader));
    return true;
}

void CTraceFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void CTraceFile::WriteRaw(const char* text, size_t length) const
{
    if (m_fd < 0)
        return;
    ssize_t r;
    do {
        r = ::write(m_fd, text, length);
    } while (r < 0 && errno == EINTR);
}

size_t CTraceFile::FormatLine(char* out, const char* typeName, uint32_t pid,
                              const char* processName, const char* date, const char* time,
                              double counterMs, const char* module, int line, const char* text)
{
    // Room for the fields, and always for the CR LF and the zero.
    constexpr size_t kLimit = kLineBufferSize - 3;
    int n = std::snprintf(out, kLineBufferSize, "%s\t%u\t%s\t%s\t%s\t%.3f\t%s\t%d\t", typeName, pid,
                          processName, date, time, counterMs, module ? module : "", line);
    size_t length = n < 0 ? 0 : std::min(static_cast<size_t>(n), kLimit);
    size_t column = 0;
    for (const char* p = text ? text : ""; *p && length < kLimit; ++p) {
        if (*p == '\t') {
            do {
                out[length++] = ' ';
                ++column;
            } while (column % 8 != 0 && length < kLimit);
        } else {
            out[length++] = *p;
            ++column;
        }
    }
    out[length++] = '\r';
    out[length++] = '\n';
    out[length] = '\0';
    return length;
}

void CTraceFile::FormatDate(const tm& moment, char* out, size_t size)
{
    if (strftime_l(out, size, "%x", &moment, UserTimeLocale()) == 0)
        std::snprintf(out, size, "%d.%d.%d", moment.tm_mday, moment.tm_mon + 1,
                      moment.tm_year + 1900);
}

void CTraceFile::FormatTime(const tm& moment, char* out, size_t size)
{
    if (strftime_l(out, size, "%X", &moment, UserTimeLocale()) == 0)
        std::snprintf(out, size, "%d:%d:%d", moment.tm_hour, moment.tm_min, moment.tm_sec);
}
