#include "platform/sysdir.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr const char* kFolderName = "ortolan";

bool isDirectory(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

// Creates the folder and any missing parents, each readable by its owner only. Folders that
// exist keep their modes: they may be shared ones such as the home directory.
bool makePrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    for (const auto& part : folder.lexically_normal()) {
        prefix /= part;
        if (part.empty() || prefix == prefix.root_path()) {
            continue;
        }
        if (::mkdir(prefix.c_str(), 0700) != 0 && !(errno == EEXIST && isDirectory(prefix))) {
            return false;
        }
    }
    return isDirectory(folder);
}

std::optional<std::filesystem::path> privateFolderIn(const std::optional<std::filesystem::path>& base) {
    if (!base) {
        return std::nullopt;
    }
    auto folder = (*base / kFolderName).lexically_normal();
    if (!makePrivateFolders(folder)) {
        return std::nullopt;
    }
    return folder;
}

} // namespace

std::optional<std::filesystem::path> windowsDirectory() {
    auto base = absoluteFromEnv("XDG_CONFIG_HOME");
    if (!base) {
        if (auto home = homeDirectory()) {
            base = *home / ".config";
        }
    }
    return privateFolderIn(base);
}

std::optional<std::filesystem::path> runtimeDirectory() {
    // The runtime folder is the login's own: the system makes it and removes it; we never create it.
    auto base = absoluteFromEnv("XDG_RUNTIME_DIR");
    if (base && isDirectory(*base)) {
        if (auto folder = privateFolderIn(base)) {
            return folder;
        }
    }
    return windowsDirectory();
}

} // namespace platform
