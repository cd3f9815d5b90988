// config.bin: what belongs to the installation rather than to a user (the profile in use, the
// profiles folder, the guest flag) and one opaque block per configuration callback and plug-in.
#pragma once

#include "shared/cstring.h"

class CGUICore;

// The file's path: $ZIZIZ_LOCAL_CONFIG when it holds 1 … 259 characters, else the settings
// folder + "/config.bin".
CString ConfigurationFilePath(const CGUICore& core);

// Read once during CreatePlugins, before any plug-in is activated; true when the whole file was
// read (it then set the current profile path, the profiles folder and the guest flag and handed
// each block to its owner).
bool ReadConfiguration(CGUICore& core);

// Written once at Shutdown, after the plug-ins were deactivated and before they are released.
bool WriteConfiguration(CGUICore& core);
