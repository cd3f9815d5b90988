#include "guicore/configfile.h"

#include "guicore/guicore.h"

#include <cstdlib>
#include <cstring>

CString ConfigurationFilePath(const CGUICore& core)
{
    if (const char* local = std::getenv("ZIZIZ_LOCAL_CONFIG")) {
        const size_t length = std::strlen(local);
        if (length >= 1 && length <= 259)
            return CString(local);
    }
    return CGUICore::JoinPath(core.GetSettingsFolder(), "config.bin");
}

// config.bin is not read or written yet: every start uses the defaults.
bool ReadConfiguration(CGUICore&)
{
    return false;
}

bool WriteConfiguration(CGUICore&)
{
    return true;
}
