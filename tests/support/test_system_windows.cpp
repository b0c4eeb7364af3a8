// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_system.h"

#include "platform/win_io.h"

#include <aclapi.h>
#include <psapi.h>
#include <sddl.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace test_system {

std::filesystem::path makeTempFolder(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto folder =
            std::filesystem::temp_directory_path() /
            (prefix + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(counter.fetch_add(1)));
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            return folder;
        }
    }
    throw std::runtime_error("no temporary folder");
}

HomeLayout homeLayout() {
    // Variables of the tests' own: Windows sets APPDATA and LOCALAPPDATA for every program, so a
    // test outside a test home would find the user's folders there.
    return {"ORTOLAN_TEST_APPDATA", "ORTOLAN_TEST_LOCALAPPDATA", "Ortolan"};
}

void setEnvironment(const char* name, const std::optional<std::string>& value) {
    SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
    _putenv_s(name, value ? value->c_str() : "");
}

// Every entry that grants access names the user or the system itself. (Wine shows the system's
// entry beside the user's for every file; Windows shows the user's alone for ours.)
bool isOwnerOnly(const std::filesystem::path& file) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring user = platform::windows_io::currentUserSid();
    bool ownerOnly = dacl != nullptr && !user.empty();
    for (DWORD i = 0; ownerOnly && i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) {
            ownerOnly = false;
            break;
        }
        if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            continue;
        }
        wchar_t* text = nullptr;
        ownerOnly = ConvertSidToStringSidW(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text) &&
                    (text == user || std::wstring(text) == L"S-1-5-18");
        LocalFree(text);
    }
    LocalFree(descriptor);
    return ownerOnly;
}

void makeReadableByAll(const std::filesystem::path& file) {
    // A NULL access list: everyone has every access.
    SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                          nullptr);
}

std::u16string writeFailureReason(std::errc kind) {
    // A missing folder is a missing path; a folder cannot be replaced by a file.
    const DWORD code = kind == std::errc::no_such_file_or_directory ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
    const std::string text = platform::windows_io::errorText(code);
    return std::u16string(text.begin(), text.end());
}

std::size_t residentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.WorkingSetSize : 0;
}

UnreadableFile::UnreadableFile(const std::filesystem::path& folder) : m_path(folder / "held.csv") {
    // No sharing: every other opening, for reading too, is refused while this one is open.
    HANDLE handle = CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    m_handle = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

UnreadableFile::~UnreadableFile() {
    if (m_handle != nullptr) {
        CloseHandle(m_handle);
    }
}

} // namespace test_system
