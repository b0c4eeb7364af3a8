// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/instance.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The test program runs again as the copies of Ortolan: the variable says which part it plays.
constexpr const char* kRoleVariable = "ORTOLAN_INSTANCE_TEST_ROLE";
constexpr int kSawAnother = 10;
constexpr int kSawNone = 11;

// "probe": asks once and tells by its exit status.
// "holder": asks twice (the main window asks at each opening), starts a long-lived program of
// its own as Ortolan starts the browser's helpers, reports both answers and that program's id on
// standard output, then stays until its standard input closes.
[[maybe_unused]] const bool g_roleDone = [] {
    const char* role = std::getenv(kRoleVariable);
    if (role == nullptr) return false;
    const std::string r = role;
    if (r == "probe") std::_Exit(platform::anotherInstanceRunning() ? kSawAnother : kSawNone);
    if (r == "holder") {
        const bool first = platform::anotherInstanceRunning();
        const bool second = platform::anotherInstanceRunning();
        pid_t helper = -1;
        char sleepPath[] = "/bin/sleep";
        char seconds[] = "600";
        char* argv[] = {sleepPath, seconds, nullptr};
        if (posix_spawn(&helper, sleepPath, nullptr, nullptr, argv, environ) != 0) helper = -1;
        std::printf("%d %d %d\n", first ? 1 : 0, second ? 1 : 0, static_cast<int>(helper));
        std::fflush(stdout);
        for (char c;;) {
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
        std::_Exit(0);
    }
    std::_Exit(2);
}();

struct Child {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};

Child spawnSelf(const char* role) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::setenv(kRoleVariable, role, 1);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    Child child;
    if (posix_spawn(&child.pid, self, &actions, nullptr, argv, environ) != 0) child.pid = -1;
    ::unsetenv(kRoleVariable);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    child.toChild = in[1];
    child.fromChild = out[0];
    return child;
}

int exitStatus(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int probe() {
    Child child = spawnSelf("probe");
    ::close(child.toChild);
    ::close(child.fromChild);
    return child.pid > 0 ? exitStatus(child.pid) : -1;
}

// One line from the child; a generous wait keeps a stuck child from hanging the whole run.
std::string readLine(int fd) {
    std::string line;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 30000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

class Instance : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ortolan-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::filesystem::create_directories(m_root / "runtime");
        // The user's alone, as the system makes it: any other runtime folder is passed over.
        std::filesystem::permissions(m_root / "runtime", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(m_root / "config");
        ::setenv("XDG_RUNTIME_DIR", (m_root / "runtime").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }
    std::filesystem::path m_root;
};

TEST_F(Instance, SecondCopySeesTheFirstUntilItDies) {
    EXPECT_EQ(probe(), kSawNone) << "a lone copy is not refused";

    Child holder = spawnSelf("holder");
    ASSERT_GT(holder.pid, 0);
    int first = -1, second = -1, helper = -1;
    ASSERT_EQ(std::sscanf(readLine(holder.fromChild).c_str(), "%d %d %d", &first, &second, &helper), 3);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0) << "the copy holding the lock must not see itself at its next opening";

    EXPECT_EQ(probe(), kSawAnother);
    EXPECT_EQ(probe(), kSawAnother) << "a refused copy leaves the first one's lock alone";

    // A crash, not an orderly exit: the system has to release the lock. The program it started
    // lives on and must not keep the lock.
    ::kill(holder.pid, SIGKILL);
    exitStatus(holder.pid);
    ::close(holder.toChild);
    ::close(holder.fromChild);
    EXPECT_EQ(probe(), kSawNone);

    if (helper > 0) {
        ::kill(helper, SIGKILL);
        exitStatus(helper);
    }
}

TEST_F(Instance, NoFolderForTheLockNeverBlocksAStart) {
    // The runtime folder is refused (its program folder is a plain file), and every other folder
    // the lock could go to lies under a plain file.
    const auto blocker = m_root / "plain-file";
    std::ofstream(blocker) << "x";
    std::filesystem::create_directory(m_root / "run");
    std::filesystem::permissions(m_root / "run", std::filesystem::perms::owner_all);
    std::ofstream(m_root / "run/ortolan") << "x";
    ::setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (blocker / "config").c_str(), 1);
    const char* home = std::getenv("HOME");
    const std::optional<std::string> savedHome = home ? std::optional<std::string>(home) : std::nullopt;
    ::setenv("HOME", (blocker / "home").c_str(), 1);

    Child holder = spawnSelf("holder");
    const std::string line = readLine(holder.fromChild);
    EXPECT_EQ(probe(), kSawNone);
    ::close(holder.toChild);
    exitStatus(holder.pid);
    ::close(holder.fromChild);
    int first = -1, second = -1, helper = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d", &first, &second, &helper), 3);
    EXPECT_EQ(first, 0);
    if (helper > 0) {
        ::kill(helper, SIGKILL);
        exitStatus(helper);
    }
    if (savedHome) {
        ::setenv("HOME", savedHome->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

} // namespace
