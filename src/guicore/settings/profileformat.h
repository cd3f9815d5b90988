// The user profile file (".up"): a user's edit modes with their layouts and switched-off plug-ins,
// the callbacks' and plug-ins' blocks and the user's command settings.
//
// Layout (little-endian, primitives as in configformat.h):
//   u32 version                       3 ... 7 read, 7 written
//   name, 50 bytes                    versions 4 and up: the name and zero bytes; at most 49 bytes
//                                     of name (version 3 files are "Nameless Profile")
//   -- a file may end here: it then names a profile and changes nothing else --
//   edit modes                        10 (6 in versions 3 and 4), each: u32 layout length and the
//                                     layout bytes; switched-off plug-in names ended by the empty
//                                     string; current flag (bool); name (string, version 7 only)
//   callback section, plug-in section blocks, each ended by the empty name
//   command settings                  versions 6 and up: u32 count, then per record the key
//                                     (string), menu and toolbar visibility (u32: 0, 1, 2 =
//                                     automatic), user-defined-hot-key flag (u32, lowest byte),
//                                     key code (u32) and modifiers (u32)
#pragma once

#include "guicore/settings/settingsblocks.h"

#include <array>
#include <string>

constexpr uint32_t kProfileVersion = 7;
constexpr uint32_t kOldestProfileVersion = 3;
constexpr size_t kProfileNameFieldSize = 50;
constexpr size_t kMaxProfileNameLength = kProfileNameFieldSize - 1;
constexpr size_t kProfileEditModeCount = 10;
// Only the byte offset of the name field is fixed; everything else is read sequentially.
constexpr size_t kProfileNameOffset = 4;

struct CProfileEditMode
{
    ByteVector layout;
    std::vector<CString> switchedOffPlugins;
    bool current = false;
    CString name;
};

struct CProfileCommandSetting
{
    CString key; // owner name + "|" + text + "|" + category
    uint32_t menuVisibility = 2;
    uint32_t toolbarVisibility = 2;
    bool userHotKey = false;
    uint32_t keyCode = 0;
    uint32_t modifiers = 0;
};

struct CProfileContent
{
    uint32_t version = kProfileVersion;
    CString name;
    // True when the file ended after the name: nothing below was present.
    bool nameOnly = false;
    // How many modes the file held (10, or 6 for versions 3 and 4); modes beyond are empty.
    size_t modeCount = kProfileEditModeCount;
    std::array<CProfileEditMode, kProfileEditModeCount> modes;
    SettingsBlocks callbackBlocks;
    SettingsBlocks pluginBlocks;
    // Versions 6 and up carry command settings.
    std::vector<CProfileCommandSetting> commandSettings;
};

// The default name of mode index i: "Edit Mode 1" ... "Edit Mode 9", "Edit Mode 0".
CString DefaultEditModeName(size_t index);

// The name as the 50-byte field stores it: cut to at most 49 bytes at a UTF-8 character boundary.
CString CutProfileName(const CString& name);

// Parses a whole profile. False, with content untouched, when any part of it is damaged or the
// version is unknown. Files older than version 7 get the default mode names.
bool ParseProfile(const uint8_t* data, size_t size, CProfileContent& content);

// Version 7 unless told otherwise (older versions only serve tests and tools that make them).
ByteVector SerializeProfile(const CProfileContent& content, uint32_t version = kProfileVersion);

// Reads the name of a profile from the head of the file (version, then the name field), as the
// scan of the profiles folder does. Logs and returns false when the file cannot be read.
bool ReadProfileName(const std::string& path, CString& name);

// Gives the profile file a new name, leaving the rest of the file as it is (a version 3 file has no
// name field and is rewritten as version 7). The file is replaced through a temporary file.
bool WriteProfileName(const std::string& path, const CString& name);
