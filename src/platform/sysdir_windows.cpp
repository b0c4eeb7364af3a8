// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sysdir.h"

#include "platform/files.h"
#include "platform/known_folder_windows.h"
#include "platform/win_io.h"

namespace platform {
namespace {

constexpr const wchar_t* kFolderName = L"Ortolan";

Failure folderFailure(const std::filesystem::path& folder, const std::u16string& reason) {
    return Failure{textFromPath(folder) + u": " + reason};
}

// The user's known folder with Ortolan's folder in it, created when missing. The profile's
// folders give their owner alone access (with the system and administrators), and a folder made
// in them inherits that; no other user's settings or page sit beside this user's.
Result<std::filesystem::path> folderIn(KnownFolder known) {
    auto base = knownFolderPath(known);
    if (!base) {
        return base.failure();
    }
    const std::filesystem::path folder = *base / kFolderName;
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return folderFailure(folder, windows_io::lastFailure().message);
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return folderFailure(folder, windows_io::lastFailure().message);
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return folderFailure(folder, u"フォルダーではありません");
    }
    return folder;
}

} // namespace

Result<std::filesystem::path> windowsDirectory() {
    return folderIn(KnownFolder::roamingAppData);
}

Result<std::filesystem::path> runtimeDirectory() {
    // The page stays on this computer: the local, not the roaming, application data.
    auto folder = folderIn(KnownFolder::localAppData);
    if (folder) {
        return folder;
    }
    return windowsDirectory();
}

} // namespace platform
