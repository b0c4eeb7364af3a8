// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files.h"

#include "platform/fd_linux.h"
#include "platform/io_loops.h"
#include "platform/remove_at_exit.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

using linux_io::Fd;

// The six characters that mkostemp puts in place of XXXXXX.
constexpr std::size_t kUniqueLength = 6;

Failure failureOf(std::errc reason) {
    return Failure{systemReason(std::make_error_code(reason)), reason};
}

Failure lastFailure() {
    return failureOf(static_cast<std::errc>(errno));
}

// The name of the folder that holds the file, for creating a sibling and for syncing.
std::filesystem::path folderOf(const std::filesystem::path& file) {
    auto folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// "." + the file's name + ".": what replaceFile's temporary names begin with.
std::string temporaryPrefix(const std::filesystem::path& file) {
    return "." + file.filename().string() + ".";
}

bool isTemporaryName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kUniqueLength || !name.starts_with(prefix)) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

} // namespace

std::u16string textFromPath(const std::filesystem::path& path) {
    return fromUtf8(path.native());
}

Result<FileReader> FileReader::open(const std::filesystem::path& file, std::size_t limit) {
    // O_NONBLOCK: a FIFO under the name must not hang the window; it is refused below.
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        return lastFailure();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return lastFailure();
    }
    if (!S_ISREG(st.st_mode)) {
        return failureOf(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
    }
    const auto size = static_cast<std::uint64_t>(st.st_size > 0 ? st.st_size : 0);
    if (size > limit) {
        return failureOf(std::errc::file_too_large); // known without reading a byte
    }
    return FileReader(fd.release(), size, limit);
}

Result<std::size_t> FileReader::readSome(char* at, std::size_t most) {
    const auto fd = static_cast<int>(m_handle);
    const ssize_t got = linux_io::uninterrupted([&] { return ::read(fd, at, most); });
    if (got < 0) {
        return lastFailure();
    }
    return static_cast<std::size_t>(got);
}

Result<std::size_t> FileReader::readSomeAt(std::uint64_t offset, char* at, std::size_t most) const {
    const auto fd = static_cast<int>(m_handle);
    const ssize_t got = linux_io::uninterrupted([&] { return ::pread(fd, at, most, static_cast<off_t>(offset)); });
    if (got < 0) {
        return lastFailure();
    }
    return static_cast<std::size_t>(got);
}

void FileReader::close() {
    ::close(static_cast<int>(m_handle));
}

Result<void> replaceFile(const std::filesystem::path& file, std::string_view bytes,
                         const std::function<void(std::size_t written)>& progress) {
    const auto folder = folderOf(file);
    std::string pattern = (folder / (temporaryPrefix(file) + std::string(kUniqueLength, 'X'))).string();
    // The copy holds what the file will: a signal or a crash from its first moment removes it, as
    // it does the page that it replaces.
    RemovalAtExit removal;
    // mkostemp creates the file with O_EXCL and mode 0600, so no one else can open it meanwhile.
    Fd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    const int error = errno;
    removal.created(fd.get() >= 0 ? std::filesystem::path(pattern) : std::filesystem::path());
    if (fd.get() < 0) {
        return failureOf(static_cast<std::errc>(error));
    }
    // Until the rename succeeds the new file is only a temporary one, also when progress throws.
    struct Temporary {
        const std::string& name;
        bool kept = false;
        ~Temporary() {
            if (!kept) {
                ::unlink(name.c_str());
            }
        }
    } temporary{pattern};

    // Whatever the folder passes on to new files, the mode is the owner's alone before the first byte.
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) {
        return lastFailure();
    }
    if (!io_loops::writeInPieces(bytes, progress, [&fd](const char* data, std::size_t size) {
            return linux_io::writeAll(fd.get(), data, size);
        })) {
        return lastFailure();
    }
    if (::fsync(fd.get()) != 0) {
        return lastFailure();
    }
    // close is where some file systems report a failed write.
    if (!fd.close() || ::rename(pattern.c_str(), file.c_str()) != 0) {
        return lastFailure();
    }
    temporary.kept = true;
    linux_io::syncFolder(folder);
    return {};
}

Result<void> removeLeftoverTemporaries(const std::filesystem::path& file) {
    const auto folder = folderOf(file);
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        return errno == ENOENT ? Result<void>() : lastFailure();
    }
    DIR* stream = ::fdopendir(::dup(dir.get()));
    if (stream == nullptr) {
        return lastFailure();
    }
    const std::string prefix = temporaryPrefix(file);
    const uid_t self = ::geteuid();
    std::optional<Failure> first;
    while (const dirent* entry = ::readdir(stream)) {
        if (!isTemporaryName(entry->d_name, prefix)) {
            continue;
        }
        // Looked at by its name in this folder, never through a link: only this user's own files go.
        struct stat st {};
        if (::fstatat(dir.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != self) {
            continue;
        }
        if (::unlinkat(dir.get(), entry->d_name, 0) != 0 && errno != ENOENT && !first) {
            const auto reason = failureOf(static_cast<std::errc>(errno));
            first = Failure{textFromPath(folder / entry->d_name) + u": " + reason.message, reason.reason};
        }
    }
    ::closedir(stream);
    if (first) {
        return *first;
    }
    return {};
}

Result<void> createEmptyPrivateFile(const std::filesystem::path& file) {
    // O_NOFOLLOW: the page file is never to be written through a link planted in its place.
    Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (fd.get() < 0) {
        return lastFailure();
    }
    // An existing file keeps its mode through O_CREAT; this one must be the owner's alone.
    if (::fchmod(fd.get(), 0600) != 0 || !fd.close()) {
        return lastFailure();
    }
    return {};
}

Result<void> emptyFileIfNotEmpty(const std::filesystem::path& file) {
    Fd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        return errno == ENOENT ? Result<void>() : lastFailure();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return lastFailure();
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd.get(), 0) != 0) {
        return lastFailure();
    }
    if (!fd.close()) {
        return lastFailure();
    }
    return {};
}

} // namespace platform
