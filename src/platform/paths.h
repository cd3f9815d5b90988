// Well-known folders of the program and of the user.
#pragma once

#include <string>

namespace Platform {

// Full path of the running executable.
std::string GetExecutablePath();

// Folder of the running executable, with a trailing '/'. The program's companion files live here.
std::string GetProgramFolder();

// Per-user application-data folder: $XDG_CONFIG_HOME, or ~/.config, without a trailing '/'.
std::string GetAppDataFolder();

// Per-user folder for state worth keeping but not worth backing up, such as logs: $XDG_STATE_HOME,
// or ~/.local/state, without a trailing '/'.
std::string GetStateFolder();

// Creates a folder and its missing parents; true when it exists afterwards.
bool CreateFolders(const std::string& path);

} // namespace Platform
