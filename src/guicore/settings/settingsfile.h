// Whole-file reads and crash-safe writes of the settings files (configuration, profiles).
//
// A settings file is always read whole into memory and parsed there, and always written by
// writing a temporary file in the same folder, flushing and syncing it, and renaming it over the
// old one: a crash or a kill in the middle of a save leaves the old file whole.
#pragma once

#include "shared/bytevector.h"

#include <string>

enum class SettingsFileRead
{
    sfrOk,
    sfrNotFound,   // there is no such file (a first start, say)
    sfrOpenFailed, // unreadable
    sfrSizeFailed, // the size could not be taken (or the file is implausibly large)
    sfrReadFailed, // a failed or short read
};

// Reads the whole file into bytes. Files above kMaxSettingsFileSize are refused as sfrSizeFailed:
// no settings file of this program comes near it, and a damaged one must not exhaust memory.
constexpr size_t kMaxSettingsFileSize = 64u << 20;
SettingsFileRead ReadSettingsFile(const std::string& path, ByteVector& bytes);

enum class SettingsFileWrite
{
    sfwOk,
    sfwOpenFailed,  // the temporary file could not be created
    sfwWriteFailed, // writing, syncing or renaming failed; the old file is untouched
};

// Replaces path with bytes through a temporary file in the same folder. A new file gets the mode
// 0666 less the umask; a replaced file keeps its mode; a symbolic link stays one (its target is
// replaced).
SettingsFileWrite WriteSettingsFile(const std::string& path, const ByteVector& bytes);

// Copies a file with WriteSettingsFile's guarantees (the target is replaced whole or not at all).
// False when the source cannot be read or the target not written.
bool CopySettingsFile(const std::string& from, const std::string& to);
