// SPDX-License-Identifier: GPL-3.0-or-later
// The known folders of a test program: linked in place of the system's lookup, they are the
// folders that the test's TempHome names, so the window tests under Wine keep their settings, sent
// records and pages in a folder of their own, however many run at once in one prefix. Without a
// test home the lookup fails rather than fall back to the user's folders.

#include "platform/known_folder_windows.h"
#include "test_system.h"

#include <windows.h>

#include <string>

namespace platform {

Result<std::filesystem::path> knownFolderPath(KnownFolder folder) {
    const auto layout = test_system::homeLayout();
    const char* name = folder == KnownFolder::roamingAppData ? layout.configVariable : layout.runtimeVariable;
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    // The first call gives the size the value needs, its closing NUL included.
    const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    std::wstring value(size, L'\0');
    const DWORD length = size == 0 ? 0 : GetEnvironmentVariableW(wide.c_str(), value.data(), size);
    if (length == 0 || length >= size) {
        const std::string text = std::string(name) + " is not set: the test has no test home";
        return Failure{std::u16string(text.begin(), text.end())};
    }
    value.resize(length);
    std::error_code ec;
    std::filesystem::create_directories(value, ec);
    return std::filesystem::path(value);
}

} // namespace platform
