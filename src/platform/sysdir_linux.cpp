// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sysdir.h"

#include "platform/fd_linux.h"
#include "platform/files.h"
#include "platform/text.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

using linux_io::Fd;

constexpr const char* kFolderName = "ortolan";
constexpr mode_t kGroupOrOthers = 077;

bool isDirectory(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Failure folderFailure(const std::filesystem::path& folder, const std::u16string& reason) {
    return Failure{textFromPath(folder) + u": " + reason};
}

Failure folderFailure(const std::filesystem::path& folder, int error) {
    const auto reason = static_cast<std::errc>(error);
    return Failure{textFromPath(folder) + u": " + systemReason(std::make_error_code(reason)), reason};
}

std::u16string otherOwner(uid_t owner) {
    const std::string number = std::to_string(owner);
    return u"ほかのユーザー (uid " + std::u16string(number.begin(), number.end()) + u") のフォルダーです";
}

// An environment variable that names a folder. Relative values are ignored, as the XDG base
// directory rules ask: they would move with the current directory.
std::optional<std::filesystem::path> absoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> homeDirectory() {
    if (auto home = absoluteFromEnv("HOME")) {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

// Creates the folder's missing parents, each readable by its owner only. Folders that exist keep
// their modes: they may be shared ones such as the home directory.
Result<void> makeParents(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    const auto parent = folder.parent_path();
    for (const auto& part : parent) {
        prefix /= part;
        if (part.empty() || prefix == prefix.root_path()) {
            continue;
        }
        if (::mkdir(prefix.c_str(), 0700) != 0 && !(errno == EEXIST && isDirectory(prefix))) {
            return folderFailure(prefix, errno == EEXIST ? ENOTDIR : errno);
        }
    }
    return {};
}

// The folder, made when missing, checked as the user's own through an open descriptor (so that
// what is checked is what is used), and tightened to 0700 when others have access to it.
// followLink: the name may be a link to the folder (the settings folder); otherwise a link is
// refused (the runtime folder, where another user may have made it).
Result<std::filesystem::path> ownPrivateFolder(const std::filesystem::path& folder, bool followLink) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return folderFailure(folder, errno);
    }
    struct stat named {};
    if (::lstat(folder.c_str(), &named) != 0) {
        return folderFailure(folder, errno);
    }
    if (S_ISLNK(named.st_mode) && !followLink) {
        return folderFailure(folder, u"シンボリックリンクです (本物のフォルダーでなければなりません)");
    }
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
    if (fd.get() < 0) {
        const int error = errno;
        if (S_ISLNK(named.st_mode) && error == ENOENT) {
            return folderFailure(folder, u"リンク先のフォルダーがありません");
        }
        return folderFailure(folder, error == ELOOP ? ENOTDIR : error);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return folderFailure(folder, errno);
    }
    if (st.st_uid != ::geteuid()) {
        return folderFailure(folder, otherOwner(st.st_uid));
    }
    if ((st.st_mode & kGroupOrOthers) != 0 && ::fchmod(fd.get(), 0700) != 0) {
        return folderFailure(folder, errno);
    }
    return folder;
}

// A runtime folder as the system's login manager makes it: a real folder (not a link) of the
// user's own, for the user alone. Only then can no one else rename our folder in it away or put
// another in its place; a runtime folder that is not so is passed over, not repaired, since it is
// not ours to change.
std::optional<std::filesystem::path> ownRuntimeFolder(std::optional<std::filesystem::path> folder) {
    struct stat st {};
    if (!folder || ::lstat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0777) != 0700) {
        return std::nullopt;
    }
    return folder;
}

} // namespace

Result<std::filesystem::path> windowsDirectory() {
    std::filesystem::path base;
    if (auto config = absoluteFromEnv("XDG_CONFIG_HOME")) {
        base = *config;
    } else if (auto home = homeDirectory()) {
        if (!isDirectory(*home)) {
            return folderFailure(*home, u"ホームフォルダーがありません");
        }
        base = *home / ".config";
    } else {
        return Failure{u"ホームフォルダーがわかりません (HOME が設定されていません)"};
    }
    const auto folder = (base / kFolderName).lexically_normal();
    if (auto made = makeParents(folder); !made) {
        return made.failure();
    }
    return ownPrivateFolder(folder, true);
}

Result<std::filesystem::path> runtimeDirectory() {
    // The runtime folders are the login's own: the system makes them and removes them; we never
    // create them, only our folder inside.
    if (auto base = ownRuntimeFolder(absoluteFromEnv("XDG_RUNTIME_DIR"))) {
        return ownPrivateFolder((*base / kFolderName).lexically_normal(), false);
    }
    if (auto base = ownRuntimeFolder("/run/user/" + std::to_string(::geteuid()))) {
        return ownPrivateFolder(*base / kFolderName, false);
    }
    // Memory that every user shares: the folder carries the user's number, and the checks make
    // sure that it is ours.
    if (isDirectory("/dev/shm")) {
        return ownPrivateFolder("/dev/shm/" + std::string(kFolderName) + "-" + std::to_string(::geteuid()), false);
    }
    return windowsDirectory();
}

} // namespace platform
