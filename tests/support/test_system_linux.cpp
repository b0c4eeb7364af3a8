// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_system.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace test_system {

std::filesystem::path makeTempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("no temporary folder");
    }
    return pattern;
}

HomeLayout homeLayout() {
    return {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "ortolan"};
}

void setEnvironment(const char* name, const std::optional<std::string>& value) {
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
}

bool isOwnerOnly(const std::filesystem::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && (st.st_mode & 07777) == 0600;
}

void makeReadableByAll(const std::filesystem::path& file) {
    ::chmod(file.c_str(), 0644);
}

std::u16string writeFailureReason(std::errc kind) {
    const std::string text = std::make_error_code(kind).message();
    return std::u16string(text.begin(), text.end());
}

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The kernel refuses reads of this ordinary-looking file at offset 0, for any user.
UnreadableFile::UnreadableFile(const std::filesystem::path&) : m_path("/proc/self/mem") {}

UnreadableFile::~UnreadableFile() = default;

} // namespace test_system
