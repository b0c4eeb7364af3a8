// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sysdir.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::readText;
using testing_support::writeText;

namespace {

// The test program runs again as the program whose folders are checked: with the variable set,
// its argument names the folder it asks for, and it prints the answer and the folder's mode.
constexpr const char* kRoleVariable = "ORTOLAN_SYSDIR_TEST_ROLE";

[[maybe_unused]] const bool g_roleDone = [] {
    if (std::getenv(kRoleVariable) == nullptr) {
        return false;
    }
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string role{std::istreambuf_iterator<char>(in), {}};
    role = role.substr(role.find('\0') + 1);
    role = role.substr(0, role.find('\0'));
    const auto folder = role == "runtime" ? platform::runtimeDirectory() : platform::windowsDirectory();
    if (folder) {
        struct stat st {};
        ::lstat(folder.value().c_str(), &st);
        std::printf("%s %o\n", folder.value().c_str(), st.st_mode & 0777);
    } else {
        std::printf("failed: %s\n", fs::path(folder.message()).c_str());
    }
    std::fflush(stdout);
    std::_Exit(0);
}();

// A private temporary folder and the variables that decide the folders, restored afterwards.
class SysdirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ortolan-sysdir-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        }
        fs::remove_all(m_root);
    }

    static std::string utf8(const std::u16string& text) { return fs::path(text).string(); }
    // The folder, or "failed: " and the message.
    static std::string result(const platform::Result<fs::path>& folder) {
        return folder ? folder.value().string() : "failed: " + utf8(folder.message());
    }
    // Runs the shell command in a mount namespace of its own; $0 is this test program, which
    // answers as its role says. The answer on standard output, without its line end.
    static std::string run(const std::string& command) {
        return runAs("unshare -m sh -c \"" + command + " && exec $0 runtime\"");
    }
    static std::string runAs(const std::string& command) {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string line = "sh -c '" + command + "' '" + self + "' 2>&1";
        ::setenv(kRoleVariable, "on", 1);
        FILE* out = ::popen(line.c_str(), "r");
        ::unsetenv(kRoleVariable);
        std::string text;
        for (int c; out && (c = std::fgetc(out)) != EOF;) {
            text += static_cast<char>(c);
        }
        if (out) {
            ::pclose(out);
        }
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }
    static void set(const char* name, const fs::path& value) { ::setenv(name, value.c_str(), 1); }
    static unsigned modeOf(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }

    static constexpr const char* kVariables[] = {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "HOME"};
    fs::path m_root;
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST_F(SysdirTest, SettingsFolderFollowsTheConfigurationDirectory) {
    struct Case {
        const char* name;
        std::optional<std::string> configHome; // relative to the root when it begins with '/'
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"config home, parents made", "/cfg/deep", "/cfg/deep/ortolan"},
        {"no config home: ~/.config", std::nullopt, "/home/.config/ortolan"},
        {"relative config home ignored", "relative", "/home/.config/ortolan"},
        {"config home is a file", "/file", std::nullopt},
    };
    fs::create_directory(m_root / "home");
    set("HOME", m_root / "home");
    writeText(m_root / "file", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.configHome) {
            ::setenv("XDG_CONFIG_HOME",
                     c.configHome->starts_with('/') ? (m_root.string() + *c.configHome).c_str() : c.configHome->c_str(),
                     1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        auto folder = platform::windowsDirectory();
        if (!c.expected) {
            EXPECT_FALSE(folder);
            continue;
        }
        ASSERT_TRUE(folder) << utf8(folder.message());
        EXPECT_EQ(folder.value(), m_root.string() + *c.expected);
        EXPECT_TRUE(fs::is_directory(folder.value()));
        EXPECT_EQ(modeOf(folder.value()), 0700u);
        EXPECT_EQ(modeOf(folder.value().parent_path()), 0700u) << "a missing parent is made private too";
    }
}

TEST_F(SysdirTest, RuntimeFolderOnlyInAnExistingRuntimeDirectory) {
    set("XDG_CONFIG_HOME", m_root / "cfg");
    fs::create_directory(m_root / "run");
    fs::permissions(m_root / "run", fs::perms(0700));
    set("XDG_RUNTIME_DIR", m_root / "run");
    auto folder = platform::runtimeDirectory();
    ASSERT_TRUE(folder) << utf8(folder.message());
    EXPECT_EQ(folder.value(), m_root / "run/ortolan");
    EXPECT_EQ(modeOf(folder.value()), 0700u);
}

// XDG_RUNTIME_DIR, then the login's runtime folder, each only when it is the user's alone (a real
// folder of the user's with mode 0700: in another one, someone else could rename our folder away),
// else memory under /dev/shm. Each case runs in a mount namespace of its own, with empty /run/user
// and /dev/shm, so that the machine's folders are neither used nor changed.
TEST_F(SysdirTest, WithoutARuntimeDirectoryThePageStaysInMemory) {
    if (::geteuid() != 0 || runAs("unshare -m true") != "") {
        GTEST_SKIP() << "needs root for a mount namespace";
    }
    const std::string uid = std::to_string(::geteuid());
    struct Case {
        const char* name;
        std::string setUp; // shell commands run inside the namespace before the question
        std::string expected;
    };
    const std::string login = "mkdir -m 0700 /run/user/" + uid + " && export XDG_RUNTIME_DIR=/run/user/xdg && ";
    const std::string loginFolder = "/run/user/" + uid + "/ortolan 700";
    const Case cases[] = {
        {"runtime directory of the user's alone", login + "mkdir -m 0700 /run/user/xdg", "/run/user/xdg/ortolan 700"},
        {"runtime directory open to all", login + "mkdir -m 01777 /run/user/xdg", loginFolder},
        {"runtime directory open to the group", login + "mkdir -m 0750 /run/user/xdg", loginFolder},
        {"another user's runtime directory", login + "mkdir -m 0700 /run/user/xdg && chown 65534 /run/user/xdg",
         loginFolder},
        {"runtime directory through a link", login + "mkdir -m 0700 /run/user/real && ln -s real /run/user/xdg",
         loginFolder},
        {"login runtime folder", "mkdir -m 0700 /run/user/" + uid, "/run/user/" + uid + "/ortolan 700"},
        {"runtime directory that is not there", "export XDG_RUNTIME_DIR=/gone && mkdir -m 0700 /run/user/" + uid,
         "/run/user/" + uid + "/ortolan 700"},
        {"login folder open to others", "mkdir -m 0755 /run/user/" + uid, "/dev/shm/ortolan-" + uid + " 700"},
        {"no login folder", "true", "/dev/shm/ortolan-" + uid + " 700"},
        {"own folder in memory, too open", "mkdir -m 0777 /dev/shm/ortolan-" + uid, "/dev/shm/ortolan-" + uid + " 700"},
        {"another user's folder in memory", "mkdir /dev/shm/ortolan-" + uid + " && chown 65534 /dev/shm/ortolan-" + uid,
         "failed: /dev/shm/ortolan-" + uid + ": ほかのユーザー (uid 65534) のフォルダーです"},
        {"a link in memory", "mkdir /dev/shm/mine && ln -s /dev/shm/mine /dev/shm/ortolan-" + uid,
         "failed: /dev/shm/ortolan-" + uid + ": シンボリックリンクです (本物のフォルダーでなければなりません)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run("mount -t tmpfs none /run/user && mount -t tmpfs none /dev/shm && " + c.setUp), c.expected);
    }
}

// Another user's folder and a link in the runtime folder are refused, and nothing is written
// there; the user's own folder is made private. (Only root can plant them in a runtime folder of
// the user's alone; in a shared one, which is passed over, anyone could.)
TEST_F(SysdirTest, RuntimeFolderMustBeTheUsersOwn) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make another user's folder";
    }
    const auto run = m_root / "run";
    fs::create_directory(run);
    fs::permissions(run, fs::perms(0700));
    set("XDG_RUNTIME_DIR", run);
    const auto folder = run / "ortolan";

    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(0777));
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    auto refused = platform::runtimeDirectory();
    ASSERT_FALSE(refused);
    EXPECT_EQ(utf8(refused.message()), folder.string() + ": ほかのユーザー (uid 65534) のフォルダーです");
    EXPECT_TRUE(fs::is_empty(folder)) << "nothing written there";
    EXPECT_EQ(modeOf(folder), 0777u) << "another user's folder is left as it is";

    fs::remove(folder);
    fs::create_directory(m_root / "elsewhere");
    fs::create_directory_symlink(m_root / "elsewhere", folder);
    refused = platform::runtimeDirectory();
    ASSERT_FALSE(refused);
    EXPECT_EQ(utf8(refused.message()),
              folder.string() + ": シンボリックリンクです (本物のフォルダーでなければなりません)");
    EXPECT_TRUE(fs::is_empty(m_root / "elsewhere"));

    fs::remove(folder);
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(0755));
    EXPECT_EQ(result(platform::runtimeDirectory()), folder);
    EXPECT_EQ(modeOf(folder), 0700u);
}

// The settings folder may be a link (kept with other configuration files), but only to a
// folder of the user's own, which is then made private.
TEST_F(SysdirTest, SettingsFolderThroughALink) {
    set("XDG_CONFIG_HOME", m_root / "cfg");
    fs::create_directories(m_root / "cfg");
    fs::create_directory(m_root / "dotfiles");
    fs::permissions(m_root / "dotfiles", fs::perms(0755));
    fs::create_directory_symlink(m_root / "dotfiles", m_root / "cfg/ortolan");
    EXPECT_EQ(result(platform::windowsDirectory()), m_root / "cfg/ortolan");
    EXPECT_EQ(modeOf(m_root / "dotfiles"), 0700u);

    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((m_root / "dotfiles").c_str(), 65534, 65534), 0);
        EXPECT_EQ(result(platform::windowsDirectory()),
                  "failed: " + (m_root / "cfg/ortolan").string() + ": ほかのユーザー (uid 65534) のフォルダーです");
    }
}

} // namespace
