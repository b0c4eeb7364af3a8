// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the core's tests ask of the system they run on; test_system_<system>.cpp answers.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace test_system {

// A new, empty folder of the caller's own in the system's temporary folder.
std::filesystem::path makeTempFolder(const std::string& prefix);

// How a test's own folder stands in for the user's on this system: the variables that name the
// folders the settings folder and the runtime folder are made in, and the program's folder's name
// in both. On Linux they are the system's own (XDG_CONFIG_HOME, XDG_RUNTIME_DIR); on Windows the
// known folders ignore the environment, so a test program links a stand-in for their lookup that
// reads the variables named here (tests/support, ortolan_test_folders).
struct HomeLayout {
    const char* configVariable;
    const char* runtimeVariable;
    const char* programFolder;
};
HomeLayout homeLayout();

// Sets the process's environment variable, or removes it (nullopt).
void setEnvironment(const char* name, const std::optional<std::string>& value);

// True when only the file's owner may read or write it (mode 0600; a protected access list with
// the user alone).
bool isOwnerOnly(const std::filesystem::path& file);

// Lets every user read the file, as a file made by an ordinary program may be.
void makeReadableByAll(const std::filesystem::path& file);

// The reason the system gives (as the platform layer passes it on) when a file cannot be written
// because its folder is missing (no_such_file_or_directory) or its name is a folder
// (is_a_directory).
std::u16string writeFailureReason(std::errc kind);

// The memory this process holds in RAM now, in bytes.
std::size_t residentBytes();

// An existing file that no one can read, for as long as the object lives (a file the system
// refuses to read on Linux; one held open without sharing on Windows).
class UnreadableFile {
public:
    explicit UnreadableFile(const std::filesystem::path& folder);
    ~UnreadableFile();
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    void* m_handle = nullptr;
};

} // namespace test_system
