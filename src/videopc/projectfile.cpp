/*
 * Reads and writes the project container described in the header. Parse walks the buffer with a
 * bounds-checked reader and fills a local copy, which replaces the caller's contents only after
 * the whole buffer has been consumed. Build writes the same layout into a growing byte vector.
 */
#include "videopc/projectfile.h"

#include <cstring>

#include "shared/bytevector.h"

namespace ProjectFile {

bool Parse(const uint8_t* data, size_t size, CProjectContents& contents, std::string& error)
{
    CByteReader reader(data, size);
    uint32_t version = 0;
    if (!reader.ReadU32(version) || version != kVersion) {
        error = kUnsupportedVersion;
        return false;
    }
    // From here on every failure reports kInvalidFile; only the version check above gives the
    // other message.
    error = kInvalidFile;
    if (size > kMaxFileSize)
        return false;

    // Filled on its own so that a failure part way through leaves the caller's contents untouched.
    CProjectContents result;
    if (!reader.ReadString(result.source))
        return false;
    // The source is handed to file and device APIs as a C string: a NUL inside would cut it.
    if (std::memchr(result.source.c_str(), '\0', result.source.GetLength()))
        return false;

    for (;;) {
        CProjectRecord record;
        uint32_t nameLength = 0;
        if (!reader.ReadU32(nameLength))
            return false; // ran out before the terminator
        if (nameLength == 0)
            break;
        // Checked before allocating, so a huge length in a short file fails here instead of
        // reserving memory.
        if (nameLength > reader.Remaining())
            return false;
        std::vector<char> name(nameLength);
        if (!reader.ReadBytes(name.data(), nameLength))
            return false;
        record.name = CString(name.data(), nameLength);
        uint32_t dataLength = 0;
        if (!reader.ReadU32(dataLength) || dataLength > reader.Remaining())
            return false;
        record.data.resize(dataLength);
        if (dataLength > 0 && !reader.ReadBytes(record.data.data(), dataLength))
            return false;
        result.records.push_back(std::move(record));
    }
    // A file that holds only version, an empty source and the terminator is valid, with no
    // records; any byte after the terminator is not.
    if (!reader.AtEnd())
        return false;
    contents = std::move(result);
    error.clear();
    return true;
}

std::vector<uint8_t> Build(const CProjectContents& contents)
{
    std::vector<uint8_t> bytes;
    CByteWriter writer(bytes);
    writer.WriteU32(kVersion);
    writer.WriteString(contents.source);
    for (const CProjectRecord& record : contents.records) {
        // An empty name would go out as a length of 0, which Parse reads as the terminator.
        if (record.name.IsEmpty() || record.data.empty())
            continue;
        writer.WriteString(record.name);
        writer.WriteU32(uint32_t(record.data.size()));
        writer.WriteBytes(record.data.data(), record.data.size());
    }
    writer.WriteU32(0);
    return bytes;
}

} // namespace ProjectFile
