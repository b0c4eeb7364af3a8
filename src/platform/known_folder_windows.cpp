// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/known_folder_windows.h"

#include "platform/win_io.h"

#include <shlobj.h>

#include <optional>

namespace platform {

Result<std::filesystem::path> knownFolderPath(KnownFolder folder) {
    const KNOWNFOLDERID& id = folder == KnownFolder::roamingAppData ? FOLDERID_RoamingAppData : FOLDERID_LocalAppData;
    wchar_t* base = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &base);
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(result) && base != nullptr) {
        path = std::filesystem::path(base);
    }
    CoTaskMemFree(base);
    if (!path) {
        return windows_io::failureOf(windows_io::windowsError(static_cast<DWORD>(HRESULT_CODE(result))));
    }
    return *path;
}

} // namespace platform
