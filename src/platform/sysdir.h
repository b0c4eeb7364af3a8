#pragma once

// Where Ortolan keeps its files. The settings live in a folder that stands in for the Windows
// directory; files that must not outlive the login (the upload page, which carries the password
// in the clear, and the instance lock) live in a folder on the user's runtime file system.

#include <filesystem>
#include <optional>

namespace platform {

// The folder of the settings file: `$XDG_CONFIG_HOME/ortolan`, else `~/.config/ortolan`, created
// readable by its owner only when missing. nullopt when no such folder can be had.
std::optional<std::filesystem::path> windowsDirectory();

// The folder for short-lived private files: `$XDG_RUNTIME_DIR/ortolan`, created readable by its
// owner only when missing; where the system has no runtime folder, windowsDirectory().
std::optional<std::filesystem::path> runtimeDirectory();

} // namespace platform
