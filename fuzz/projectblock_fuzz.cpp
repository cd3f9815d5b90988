// Reads arbitrary bytes as the analysis block of a project. A block that is taken must write a
// block that reads back to the same settings, and a refused one must leave the settings as they
// were.
#include "analysis/projectblock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CAnalysisSettings settings;
    if (!ProjectBlock::Read(data, size, settings)) {
        const std::vector<uint8_t> untouched = ProjectBlock::Write(CAnalysisSettings());
        if (ProjectBlock::Write(settings) != untouched)
            std::abort();
        return 0;
    }
    // What was taken writes a block that reads back to the same settings.
    const std::vector<uint8_t> written = ProjectBlock::Write(settings);
    CAnalysisSettings again;
    if (!ProjectBlock::Read(written.data(), written.size(), again) ||
        ProjectBlock::Write(again) != written)
        std::abort();
    return 0;
}
