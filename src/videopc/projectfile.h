// The video processing project file (".vp"): the video source and, for each application that took
// part, a block of its own data, in a small binary container. All integers are unsigned 32-bit
// little-endian, strings carry no terminator:
//
//     version (1) | source length n | source (n bytes) |
//     { name length m (m > 0) | name (m bytes) | data length d | data (d bytes) }* |
//     terminator: a name length of 0
//
// Reading checks every length against the bytes that are left, so a damaged or hostile file fails
// with a message and never reads or allocates past its end. Qt-free, so that its fuzzer links no
// widgets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/cstring.h"

struct CProjectRecord
{
    CString name;
    std::vector<uint8_t> data;
};

struct CProjectContents
{
    CString source;
    // In file order; names are not empty.
    std::vector<CProjectRecord> records;
};

namespace ProjectFile {

inline constexpr uint32_t kVersion = 1;
// A project is a path and a few settings; a file larger than this is not one.
inline constexpr size_t kMaxFileSize = 64u << 20;

inline constexpr const char* kUnsupportedVersion = "Unsupported project version.";
inline constexpr const char* kInvalidFile = "Invalid project file.";

// Parses a whole file. On failure returns false with the message to report ("Unsupported project
// version." or "Invalid project file.") and leaves contents unchanged. A source that holds a NUL
// byte, a record with an empty name before the terminator is impossible by construction, bytes
// after the terminator and files larger than kMaxFileSize are invalid.
bool Parse(const uint8_t* data, size_t size, CProjectContents& contents, std::string& error);

// The file's bytes. Records with empty data are left out (the reader gives a listener without a
// record empty data anyway); records with an empty name cannot be written and are left out too.
std::vector<uint8_t> Build(const CProjectContents& contents);

} // namespace ProjectFile
