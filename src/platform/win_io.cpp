// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win_io.h"

#include "platform/io_loops.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sddl.h>

namespace platform::windows_io {
namespace {

class WindowsCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }
    std::string message(int code) const override { return errorText(static_cast<DWORD>(code)); }
    // The errors that callers tell apart, as the portable conditions that the Linux side gives.
    std::error_condition default_error_condition(int code) const noexcept override {
        switch (static_cast<DWORD>(code)) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return std::errc::no_such_file_or_directory;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return std::errc::permission_denied;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::errc::no_space_on_device;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return std::errc::file_exists;
        case ERROR_FILE_TOO_LARGE:
            return std::errc::file_too_large;
        case ERROR_DIRECTORY:
            return std::errc::is_a_directory;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
            return std::errc::invalid_argument;
        case ERROR_WRITE_PROTECT:
            return std::errc::read_only_file_system;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return std::errc::not_enough_memory;
        default:
            return {code, *this};
        }
    }
};

const WindowsCategory& windowsCategory() {
    static const WindowsCategory category;
    return category;
}

std::string utf8(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    }
    return out;
}

// What one ReadFile or WriteFile is asked to move: its count is 32 bits.
DWORD atOnce(std::size_t most) {
    return static_cast<DWORD>(std::min<std::size_t>(most, std::size_t{1} << 30));
}

// The count that a ReadFile or WriteFile moved, or -1 when it failed.
long long movedOrFailed(BOOL ok, DWORD moved) {
    return ok ? static_cast<long long>(moved) : -1;
}

PSID userSid(std::vector<unsigned char>& user) {
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

} // namespace

std::vector<unsigned char> tokenUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    Handle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
        return {};
    }
    return user;
}

std::error_code windowsError(DWORD code) {
    return {static_cast<int>(code), windowsCategory()};
}

std::string errorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0 && text != nullptr) {
        message = utf8(text, static_cast<int>(length));
        while (!message.empty() &&
               (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '.')) {
            message.pop_back();
        }
    }
    LocalFree(text);
    return message.empty() ? "error " + std::to_string(code) : message;
}

bool writeAll(HANDLE file, const char* data, std::size_t size) {
    const auto end = io_loops::writeAll(data, size, [file](const char* at, std::size_t most) {
        DWORD written = 0;
        const BOOL ok = WriteFile(file, at, atOnce(most), &written, nullptr); // before the count is read
        return movedOrFailed(ok, written);
    });
    if (end == io_loops::End::noRoom) {
        SetLastError(ERROR_DISK_FULL);
    }
    return end == io_loops::End::complete;
}

PrivateSecurity::PrivateSecurity() {
    m_user = tokenUser();
    if (m_user.empty()) {
        return;
    }
    PSID sid = userSid(m_user);
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    m_acl.resize(aclSize);
    auto* acl = reinterpret_cast<ACL*>(m_acl.data());
    // A protected list with the user alone: nothing is inherited from the folder.
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return;
    }
    m_attributes.nLength = sizeof m_attributes;
    m_attributes.lpSecurityDescriptor = &m_descriptor;
    m_attributes.bInheritHandle = FALSE;
    m_ready = true;
}

std::wstring currentUserSid() {
    auto user = tokenUser();
    wchar_t* text = nullptr;
    if (user.empty() || !ConvertSidToStringSidW(userSid(user), &text)) {
        return {};
    }
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}

} // namespace platform::windows_io
