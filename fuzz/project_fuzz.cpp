// Reads arbitrary bytes as a project file. A file that parses is written back: without empty
// records the bytes must come back unchanged, and the written file must parse to the same contents.
#include "videopc/projectfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CProjectContents contents;
    std::string error;
    if (!ProjectFile::Parse(data, size, contents, error)) {
        Check(error == ProjectFile::kUnsupportedVersion || error == ProjectFile::kInvalidFile);
        Check(contents.source.IsEmpty() && contents.records.empty());
        return 0;
    }
    Check(error.empty());
    bool hasEmptyRecord = false;
    for (const CProjectRecord& record : contents.records) {
        Check(!record.name.IsEmpty());
        hasEmptyRecord = hasEmptyRecord || record.data.empty();
    }
    const std::vector<uint8_t> written = ProjectFile::Build(contents);
    if (!hasEmptyRecord)
        Check(written == std::vector<uint8_t>(data, data + size));
    CProjectContents again;
    Check(ProjectFile::Parse(written.data(), written.size(), again, error));
    Check(again.source == contents.source);
    size_t kept = 0;
    for (const CProjectRecord& record : contents.records) {
        if (record.data.empty())
            continue;
        Check(kept < again.records.size());
        Check(again.records[kept].name == record.name);
        Check(again.records[kept].data == record.data);
        ++kept;
    }
    Check(kept == again.records.size());
    return 0;
}
