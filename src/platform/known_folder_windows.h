// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The user's known folders that Ortolan's folders live in, as the system names them. The lookup
// is a file of its own, apart from what sysdir_windows.cpp does with the folder, so that test
// programs can link a stand-in in its place (tests/support) and keep their files in a folder of
// their own: the program has no setting and reads no variable that could move these folders.

#include "platform/result.h"

#include <filesystem>

namespace platform {

enum class KnownFolder { roamingAppData, localAppData };

// The folder (created when missing), or the system's reason.
Result<std::filesystem::path> knownFolderPath(KnownFolder folder);

} // namespace platform
