// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A folder of the test's own in place of the user's: the settings folder and the runtime folder
// (XDG_CONFIG_HOME and XDG_RUNTIME_DIR on Linux; on Windows the variables that the tests' stand-in
// for the known folders reads, see test_system.h) point into it while it lives, so a test never
// reads or writes the user's files. Afterwards the folder is gone and both variables are as they
// were. Plain C++, so the core's tests, which build without Qt, share it with the window tests.

#include "test_system.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

class TempHome {
public:
    TempHome() {
        namespace fs = std::filesystem;
        m_root = test_system::makeTempFolder("ortolan-test");
        fs::create_directory(config());
        fs::create_directory(runtime());
        // The runtime folder is the user's own and no one else's, as the system makes it.
        fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
        const auto layout = test_system::homeLayout();
        save(layout.configVariable, m_savedConfig);
        save(layout.runtimeVariable, m_savedRuntime);
        test_system::setEnvironment(layout.configVariable, config().string());
        test_system::setEnvironment(layout.runtimeVariable, runtime().string());
    }

    ~TempHome() {
        const auto layout = test_system::homeLayout();
        restore(layout.configVariable, m_savedConfig);
        restore(layout.runtimeVariable, m_savedRuntime);
        namespace fs = std::filesystem;
        std::error_code ec;
        // A test may have taken the owner's rights away to make a file unreadable.
        for (auto it = fs::recursive_directory_iterator(m_root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(m_root, ec);
    }

    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path config() const { return m_root / "config"; }
    std::filesystem::path runtime() const { return m_root / "runtime"; }
    // The program's own folders in them: where its settings file and its upload page go.
    std::filesystem::path settingsFolder() const { return config() / test_system::homeLayout().programFolder; }
    std::filesystem::path runtimeFolder() const { return runtime() / test_system::homeLayout().programFolder; }
    std::filesystem::path operator/(const std::string& name) const { return m_root / name; }

private:
    static void save(const char* name, std::optional<std::string>& into) {
        if (const char* value = std::getenv(name)) {
            into = value;
        }
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        test_system::setEnvironment(name, value);
    }

    std::filesystem::path m_root;
    std::optional<std::string> m_savedConfig;
    std::optional<std::string> m_savedRuntime;
};

} // namespace testing_support
