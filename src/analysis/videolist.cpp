/*
 * Turns command-line arguments into a list of video paths. An argument that is not a folder passes
 * through unchanged. A folder is replaced by the video files found in it, and in its subfolders
 * when the search is recursive, sorted by name. Hidden entries and symbolic links to folders are
 * skipped, and a folder with no videos found stays in the list as given.
 */
#include "analysis/videolist.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

bool IsVideoFileName(const std::string& name)
{
    // The name's extension is lowered to lower case before the lookup, so "CLIP.MP4" matches
    // "mp4".
    static const char* const kExtensions[] = {"avi", "mp4", "m4v",  "mov", "mkv", "webm", "wmv",
                                              "asf", "mpg", "mpeg", "m2v", "ts",  "mts",  "m2ts",
                                              "flv", "ogv", "3gp",  "mxf", "dv",  "y4m",  "nut"};
    const size_t dot = name.find_last_of('.');
    // A name that starts with its only dot, such as ".mp4", counts as having no extension. A dot
    // before the last slash belongs to a folder name, so "dir.avi/clip" is refused.
    if (dot == std::string::npos || dot == 0 || name.find('/', dot) != std::string::npos)
        return false;
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(std::begin(kExtensions), std::end(kExtensions), extension) !=
           std::end(kExtensions);
}

namespace {

bool Hidden(const fs::path& path)
{
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

// Errors while listing (a folder that cannot be read) leave its videos out; the folder then
// shows up as one without videos if nothing else was found.
void Collect(const fs::path& folder, FolderSearch search, std::vector<std::string>& videos)
{
    std::error_code error;
    std::vector<fs::path> folders;
    // A failed construction or increment sets error and ends the loop; videos collected before it
    // stay.
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        if (Hidden(path))
            continue;
        std::error_code statError;
        // Symbolic links to folders are not followed: a link back up would never end.
        if (it->is_symlink(statError) && it->is_directory(statError))
            continue;
        if (it->is_directory(statError)) {
            if (search == FolderSearch::Recursive)
                folders.push_back(path);
        } else if (IsVideoFileName(path.filename().string()) && it->is_regular_file(statError)) {
            videos.push_back(path.string());
        }
    }
    for (const fs::path& sub : folders)
        Collect(sub, search, videos);
}

} // namespace

std::vector<std::string> ExpandVideoArguments(const std::vector<std::string>& arguments,
                                              FolderSearch search)
{
    std::vector<std::string> videos;
    for (const std::string& argument : arguments) {
        std::error_code error;
        // A path that does not exist or cannot be checked counts as no folder and passes through
        // as given.
        if (!fs::is_directory(argument, error)) {
            videos.push_back(argument);
            continue;
        }
        std::vector<std::string> found;
        // "dir/" and "dir" give the same names.
        std::string folder = argument;
        // Stopping at one character keeps "/" itself rather than emptying it.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        Collect(folder, search, found);
        std::sort(found.begin(), found.end());
        if (found.empty())
            videos.push_back(argument);
        else
            videos.insert(videos.end(), found.begin(), found.end());
    }
    return videos;
}
