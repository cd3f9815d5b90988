// kelvora-defaultprofile PATH: writes the default user profile to PATH.
//
// The default profile holds the ten edit modes with their default names, the first one current,
// no stored layouts (each mode starts in the default arrangement), no plug-in switched off, no
// blocks (every owner keeps its built-in defaults) and no command settings.
#include "guicore/settings/profileformat.h"
#include "guicore/settings/settingsfile.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
        return 2;
    }
    CProfileContent content;
    content.name = "Default";
    for (size_t i = 0; i < kProfileEditModeCount; ++i) {
        content.modes[i].name = DefaultEditModeName(i);
        content.modes[i].current = i == 0;
    }
    if (WriteSettingsFile(argv[1], SerializeProfile(content)) != SettingsFileWrite::sfwOk) {
        std::fprintf(stderr, "Cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
