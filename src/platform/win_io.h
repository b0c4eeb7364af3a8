// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small helpers for the Windows implementations in this folder: an owned handle, the system's
// error numbers as std::error_code (compared with std::errc like the Linux ones, their message the
// system's own text), whole reads and writes, and the owner-only security of private files.

#include "platform/result.h"
#include "platform/text.h"

#include <windows.h>

#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

namespace platform::windows_io {

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~Handle() {
        if (valid()) {
            CloseHandle(m_handle);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }
    void reset(HANDLE handle) {
        if (valid()) {
            CloseHandle(m_handle);
        }
        m_handle = handle;
    }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    // Hands the handle over to the caller, who closes it.
    HANDLE release() {
        HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }
    // Closes now and reports the result.
    bool close() {
        HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

private:
    HANDLE m_handle;
};

// The system's error number as an error code of the "windows" category.
std::error_code windowsError(DWORD code);

inline std::error_code lastError() {
    return windowsError(GetLastError());
}

// A failure of the platform layer: the system's text for the error, and its kind where it is one
// that callers tell apart (the same kinds as on Linux).
inline Failure failureOf(const std::error_code& error) {
    const std::error_condition condition = error.default_error_condition();
    const auto reason =
        condition.category() == std::generic_category() ? static_cast<std::errc>(condition.value()) : std::errc{};
    return Failure{systemReason(error), reason};
}

inline Failure lastFailure() {
    return failureOf(lastError());
}

// The text the system gives for an error number, in UTF-8.
std::string errorText(DWORD code);

// Writes every byte; false with the system's error set on failure.
bool writeAll(HANDLE file, const char* data, std::size_t size);

// Security attributes that give the current user, and no one else, access to a new file.
class PrivateSecurity {
public:
    PrivateSecurity();
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;
    // nullptr when the user's identity could not be had; then the file takes its folder's access.
    SECURITY_ATTRIBUTES* attributes() { return m_ready ? &m_attributes : nullptr; }

private:
    bool m_ready = false;
    std::vector<unsigned char> m_user;
    std::vector<unsigned char> m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
};

// The process's TOKEN_USER (the user's security identifier); empty when it cannot be had.
std::vector<unsigned char> tokenUser();

// The current user's security identifier as text ("S-1-5-21-..."); empty when it cannot be had.
std::wstring currentUserSid();

} // namespace platform::windows_io
