// The videos that kelvora-analyse's arguments name: a file stands for itself, a folder for the
// videos in it (by their file name extension; with recursion, in its sub-folders as well).
#pragma once

#include <string>
#include <vector>

enum class FolderSearch
{
    TopOnly,
    Recursive,
};

// Whether a file name has the extension of a video container (case-insensitive).
bool IsVideoFileName(const std::string& name);

// The arguments with every folder replaced by its videos, sorted by path, and hidden files and
// folders (names starting with ".") left out. A folder without videos stays as it is, so that it
// can be reported; a path that is neither is kept for the analysis to report.
std::vector<std::string> ExpandVideoArguments(const std::vector<std::string>& arguments,
                                              FolderSearch search);
