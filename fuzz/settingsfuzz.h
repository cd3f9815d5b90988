// What the settings-file fuzzers share: a check that stops the run, and block comparison.
#pragma once

#include "guicore/settings/settingsblocks.h"

#include <cstdlib>

namespace SettingsFuzz {

inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

inline bool SameBlocks(const SettingsBlocks& a, const SettingsBlocks& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].name == b[i].name) || a[i].data != b[i].data)
            return false;
    return true;
}

} // namespace SettingsFuzz
