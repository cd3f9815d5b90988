#include "guicore/settings/settingsfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CFd
{
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }
    // Closes now and reports whether the close succeeded (a late write error shows here).
    bool Close()
    {
        int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t NewFileMode()
{
    // The umask is read from /proc rather than by setting it, which would race with other
    // threads creating files.
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[128];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8)) & 0777;
                break;
            }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

} // namespace

SettingsFileRead ReadSettingsFile(const std::string& path, ByteVector& bytes)
{
    // Non-blocking, so that a FIFO put in a settings file's place cannot hang the program before
    // the check below refuses it; a regular file reads the same either way.
    CFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0)
        return errno == ENOENT ? SettingsFileRead::sfrNotFound : SettingsFileRead::sfrOpenFailed;
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > kMaxSettingsFileSize)
        return SettingsFileRead::sfrSizeFailed;
    ByteVector data(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::read(fd.Get(), data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return SettingsFileRead::sfrReadFailed;
        done += static_cast<size_t>(n);
    }
    bytes = std::move(data);
    return SettingsFileRead::sfrOk;
}

SettingsFileWrite WriteSettingsFile(const std::string& requestedPath, const ByteVector& bytes)
{
    // A settings file that is a symbolic link (kept in a folder of dotfiles, say) stays one: the
    // new content replaces the file it points to.
    std::string path = requestedPath;
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        const auto target = std::filesystem::weakly_canonical(path, ec);
        if (!ec)
            path = target.string();
    }
    std::string tempPath = path + ".XXXXXX";
    CFd fd(::mkostemp(tempPath.data(), O_CLOEXEC));
    if (fd.Get() < 0)
        return SettingsFileWrite::sfwOpenFailed;
    struct stat old;
    mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : NewFileMode();
    bool ok = ::fchmod(fd.Get(), mode) == 0 && WriteAll(fd.Get(), bytes.data(), bytes.size()) &&
              ::fsync(fd.Get()) == 0;
    ok = fd.Close() && ok;
    if (ok)
        ok = ::rename(tempPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return SettingsFileWrite::sfwWriteFailed;
    }
    // The rename itself reaches the disk only with the folder synced.
    CFd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
    return SettingsFileWrite::sfwOk;
}

bool CopySettingsFile(const std::string& from, const std::string& to)
{
    ByteVector bytes;
    return ReadSettingsFile(from, bytes) == SettingsFileRead::sfrOk &&
           WriteSettingsFile(to, bytes) == SettingsFileWrite::sfwOk;
}
