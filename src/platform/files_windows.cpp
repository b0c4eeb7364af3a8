// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files.h"

#include "platform/io_loops.h"
#include "platform/remove_at_exit.h"
#include "platform/win_io.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <random>
#include <string_view>

namespace platform {
namespace {

using windows_io::failureOf;
using windows_io::Handle;
using windows_io::lastFailure;

// As on Linux: "." + the file's name + "." + six letters or digits.
constexpr std::size_t kUniqueLength = 6;
constexpr std::wstring_view kUniqueCharacters = L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::filesystem::path folderOf(const std::filesystem::path& file) {
    auto folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// "." + the file's name + ".": what replaceFile's temporary names begin with.
std::wstring temporaryPrefix(const std::filesystem::path& file) {
    return L"." + file.filename().wstring() + L".";
}

// A name beside the file that no one is likely to use; CREATE_NEW tells when it is taken.
std::filesystem::path temporaryName(const std::filesystem::path& file) {
    static thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kUniqueCharacters.size() - 1);
    std::wstring name = temporaryPrefix(file);
    for (std::size_t i = 0; i < kUniqueLength; ++i) {
        name += kUniqueCharacters[pick(random)];
    }
    return folderOf(file) / name;
}

bool isTemporaryName(std::wstring_view name, std::wstring_view prefix) {
    return name.size() == prefix.size() + kUniqueLength && name.starts_with(prefix) &&
           name.find_first_not_of(kUniqueCharacters, prefix.size()) == std::wstring_view::npos;
}

// A link (a reparse point) at the name, which the file functions do not follow.
bool isLink(const std::filesystem::path& file) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Whether the file's owner is the current user.
bool ownedByCurrentUser(const std::filesystem::path& file, const std::wstring& user) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    wchar_t* text = nullptr;
    const bool same = ConvertSidToStringSidW(owner, &text) && user == text;
    LocalFree(text);
    LocalFree(descriptor);
    return same;
}

} // namespace

std::u16string textFromPath(const std::filesystem::path& path) {
    // The system's names are UTF-16 already.
    const std::wstring& name = path.native();
    return std::u16string(name.begin(), name.end());
}

Result<FileReader> FileReader::open(const std::filesystem::path& file, std::size_t limit) {
    // Backup semantics open a folder too, so that it is told apart from a missing file.
    Handle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle.valid()) {
        return lastFailure();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) {
        return lastFailure();
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        return failureOf(std::make_error_code(std::errc::is_a_directory));
    }
    if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
        return failureOf(std::make_error_code(std::errc::invalid_argument));
    }
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > limit) {
        return failureOf(std::make_error_code(std::errc::file_too_large)); // known without reading a byte
    }
    return FileReader(reinterpret_cast<std::intptr_t>(handle.release()), size, limit);
}

Result<std::size_t> FileReader::readSome(char* at, std::size_t most) {
    DWORD got = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(most, std::size_t{1} << 30));
    if (!ReadFile(reinterpret_cast<HANDLE>(m_handle), at, chunk, &got, nullptr)) {
        return lastFailure();
    }
    return static_cast<std::size_t>(got);
}

Result<std::size_t> FileReader::readSomeAt(std::uint64_t offset, char* at, std::size_t most) const {
    // On a handle opened for synchronous use the offset goes with the call, so that threads
    // reading at their own offsets do not meet at one file pointer.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(most, std::size_t{1} << 30));
    if (!ReadFile(reinterpret_cast<HANDLE>(m_handle), at, chunk, &got, &where)) {
        if (GetLastError() == ERROR_HANDLE_EOF) {
            return std::size_t{0};
        }
        return lastFailure();
    }
    return static_cast<std::size_t>(got);
}

void FileReader::close() {
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

Result<void> replaceFile(const std::filesystem::path& file, std::string_view bytes,
                         const std::function<void(std::size_t written)>& progress) {
    windows_io::PrivateSecurity security;
    std::filesystem::path temp;
    Handle handle;
    // The copy holds what the file will: the ends that remove the page remove it too.
    RemovalAtExit removal;
    for (int attempt = 0; attempt < 100 && !handle.valid(); ++attempt) {
        temp = temporaryName(file);
        // CREATE_NEW and no sharing but deletion: no one else opens the new file before it takes
        // the old one's place, and it is the user's alone from its first byte. A handler that
        // removes the copy at a crash deletes it while this handle is still open (the system then
        // deletes it as the process ends), which needs the sharing of deletion.
        handle.reset(CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, security.attributes(), CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (!handle.valid() && GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    const DWORD error = GetLastError();
    removal.created(handle.valid() ? temp : std::filesystem::path());
    if (!handle.valid()) {
        return failureOf(windows_io::windowsError(error));
    }
    // Until the move succeeds the new file is only a temporary one, also when progress throws.
    struct Temporary {
        const std::filesystem::path& name;
        Handle& handle;
        bool kept = false;
        ~Temporary() {
            if (!kept) {
                if (handle.valid()) {
                    handle.close();
                }
                DeleteFileW(name.c_str());
            }
        }
    } temporary{temp, handle};

    if (!io_loops::writeInPieces(bytes, progress, [&handle](const char* data, std::size_t size) {
            return windows_io::writeAll(handle.get(), data, size);
        })) {
        return lastFailure();
    }
    // The bytes reach the disk before the name moves, and the move itself is written through, so
    // that after a crash the name holds the old content or the new, never a short file.
    if (!FlushFileBuffers(handle.get()) || !handle.close()) {
        return lastFailure();
    }
    // A read-only file is not to be replaced, as the system's own replacing refuses it.
    if (const DWORD old = GetFileAttributesW(file.c_str());
        old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY)) {
        return failureOf(windows_io::windowsError(ERROR_ACCESS_DENIED));
    }
    // The hidden mark was for the temporary name only.
    SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return lastFailure();
    }
    temporary.kept = true;
    return {};
}

Result<void> removeLeftoverTemporaries(const std::filesystem::path& file) {
    const auto folder = folderOf(file);
    const std::wstring prefix = temporaryPrefix(file);
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder / (prefix + L"*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            return {};
        }
        return failureOf(windows_io::windowsError(code));
    }
    const std::wstring user = windows_io::currentUserSid();
    std::optional<Failure> first;
    do {
        const std::wstring_view name = found.cFileName;
        // Only this user's own files of the name replaceFile makes; folders and links stay.
        if (!isTemporaryName(name, prefix) ||
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
            !ownedByCurrentUser(folder / name, user)) {
            continue;
        }
        const auto temp = folder / name;
        SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(temp.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND && !first) {
            const auto reason = lastFailure();
            first = Failure{textFromPath(temp) + u": " + reason.message, reason.reason};
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (first) {
        return *first;
    }
    return {};
}

Result<void> createEmptyPrivateFile(const std::filesystem::path& file) {
    if (isLink(file)) {
        return failureOf(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    // A new empty file in the old one's place: the user's alone whatever access the old one gave.
    return replaceFile(file, {});
}

Result<void> emptyFileIfNotEmpty(const std::filesystem::path& file) {
    Handle handle(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? Result<void>() : failureOf(windows_io::windowsError(code));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) {
        return lastFailure();
    }
    // Opened as the link itself, which is not followed.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return failureOf(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    const bool hasBytes = info.nFileSizeHigh != 0 || info.nFileSizeLow != 0;
    if (GetFileType(handle.get()) == FILE_TYPE_DISK && hasBytes && !SetEndOfFile(handle.get())) {
        return lastFailure();
    }
    if (!handle.close()) {
        return lastFailure();
    }
    return {};
}

} // namespace platform
