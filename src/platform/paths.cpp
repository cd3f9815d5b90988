#include "platform/paths.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace Platform {

std::string GetExecutablePath()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

std::string GetProgramFolder()
{
    std::string exe = GetExecutablePath();
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

namespace {

// An XDG base folder: the variable when it holds an absolute path (a relative one is to be
// ignored), else the fallback below the home folder.
std::string XdgFolder(const char* variable, const char* belowHome)
{
    std::string folder;
    if (const char* xdg = std::getenv(variable); xdg && *xdg == '/') {
        folder = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "/tmp";
        }
        folder = std::string(home) + belowHome;
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace

std::string GetAppDataFolder()
{
    return XdgFolder("XDG_CONFIG_HOME", "/.config");
}

std::string GetStateFolder()
{
    return XdgFolder("XDG_STATE_HOME", "/.local/state");
}

bool CreateFolders(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

} // namespace Platform
