// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where Ortolan keeps its files. The settings live in a folder that stands in for the Windows
// directory; files that must not outlive the login (the upload page, which carries the password
// in the clear, and the instance lock) live in a folder in memory where the system has one.
// Both folders are the user's alone: a folder that another user could read, replace or fill is
// never used. A failure's message names the folder and says what is wrong with it (the system's
// reason, or that it belongs to another user or is a link), for the caller's message.

#include "platform/result.h"

#include <filesystem>

namespace platform {

// The folder of the settings file: `$XDG_CONFIG_HOME/ortolan` (an absolute value only), else
// `~/.config/ortolan` in an existing home folder. Missing folders on the way are created
// readable by their owner only. The folder may be reached through a link, but the folder it
// leads to must belong to the user; when group or others have access to it, it is given 0700
// (owner only). Failure: no home folder, the name is a file or a dangling link, it cannot be
// created, or it belongs to another user. Never falls back to another folder.
Result<std::filesystem::path> windowsDirectory();

// The folder for short-lived private files, the first of:
//   1. `$XDG_RUNTIME_DIR/ortolan`, when that variable names a folder (not a link) of the user's
//      with mode 0700;
//   2. `/run/user/<uid>/ortolan`, when `/run/user/<uid>` is such a folder;
//   3. `/dev/shm/ortolan-<uid>`, when `/dev/shm` exists (memory shared by all users);
//   4. windowsDirectory() (on disk), when none of the above.
// In 1 to 3 the folder is created with mode 0700 when missing. An existing one must be a real
// folder (not a link) that belongs to the user, and is given 0700 when group or others have access
// to it. Failure when it is not (another owner, a link, not a folder): the next place is not
// tried, since another user must not be able to move the page by planting a folder, and nothing
// is written there.
Result<std::filesystem::path> runtimeDirectory();

// On Windows the two are `%APPDATA%\Ortolan` (roaming) and `%LOCALAPPDATA%\Ortolan` (this computer
// only; else the settings folder), made when missing; the profile's access rules keep them the
// user's own. A failure names the folder and gives the system's reason.

} // namespace platform
