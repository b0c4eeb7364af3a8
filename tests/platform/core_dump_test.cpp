// SPDX-License-Identifier: GPL-3.0-or-later
// Each case crashes a child process, since what a crash leaves behind is what is tested.
#include "platform/core_dump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A program that Ortolan starts after the call (as the web engine starts its helpers): the test
// program run again with this variable. It writes what it inherited (the core filter and the core
// limits) to the file "state", fills its memory with the secret and crashes.
constexpr const char* kStartedVariable = "ORTOLAN_CORE_TEST_STARTED";
constexpr const char* kSecret = "ortolan-secret-held-by-a-helper";

[[maybe_unused]] const bool g_started = [] {
    if (std::getenv(kStartedVariable) == nullptr) {
        return false;
    }
    std::ifstream filter("/proc/self/coredump_filter");
    std::string mask;
    filter >> mask;
    rlimit limit{};
    ::getrlimit(RLIMIT_CORE, &limit);
    std::ofstream("state") << mask << ' ' << (limit.rlim_cur == 0) << (limit.rlim_max == 0);
    static std::string held;
    for (int i = 0; i < 1000; ++i) {
        held += kSecret;
    }
    std::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
    std::_Exit(93);
}();

// The child raises its core limit as a user might, optionally disables core dumps as Ortolan
// does at start, and crashes in the folder. The wait status of its end.
int crashIn(const fs::path& folder, bool disable) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(90);
        }
        rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
        if (disable) {
            if (!platform::disableCoreDumps()) {
                ::_exit(91);
            }
            rlimit now{};
            ::getrlimit(RLIMIT_CORE, &now);
            if (now.rlim_cur != 0 || now.rlim_max != 0 || ::prctl(PR_GET_DUMPABLE) != 0) {
                ::_exit(92);
            }
        }
        std::signal(SIGSEGV, SIG_DFL); // a sanitizer's handler would turn the crash into an exit
        ::raise(SIGSEGV);
        ::_exit(93);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(CoreDump, ACrashWritesNoCore) {
    char pattern[] = "/tmp/ortolan-core-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;

    const int status = crashIn(folder, true);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_TRUE(fs::is_empty(folder));

    // The same crash without the call leaves a core wherever the system writes one (here or to a
    // collector): the checks above can fail.
    const int unprotected = crashIn(folder, false);
    EXPECT_TRUE(WIFSIGNALED(unprotected) && WTERMSIG(unprotected) == SIGSEGV);
    RecordProperty("core without the call", WCOREDUMP(unprotected) ? "written" : "not written");
    fs::remove_all(folder);
}

// A core handler that the system pipes cores to takes them whatever the core limit. It stands here
// as the limit raised again (as root may, where the system grants it) for a program started
// afterwards, which is dumpable again after its start, and the system's core file in the folder.
// The program keeps the filter that takes every kind of memory out of its core; where a core can
// be had, it holds none of the memory, where the same program started without the call shows the
// secret.
TEST(CoreDump, AProgramStartedAfterwardsLeavesNoMemoryInACore) {
    char pattern[] = "/tmp/ortolan-core-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    struct End {
        std::string state;         // what the started program inherited
        std::optional<bool> holds; // whether its core holds the secret; nullopt: no core
    };
    auto startAndCrash = [&](bool disable) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (disable && !platform::disableCoreDumps()) {
                ::_exit(91);
            }
            rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            (void)::setrlimit(RLIMIT_CORE, &unlimited); // refused where the system grants no such right
            if (::chdir(folder.c_str()) != 0) {
                ::_exit(92);
            }
            ::setenv(kStartedVariable, "1", 1);
            ::execl(self.c_str(), self.c_str(), static_cast<char*>(nullptr));
            ::_exit(94);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "status " << status;
        End end;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            if (entry.path().filename() == "state") {
                end.state = text;
            } else {
                end.holds = text.find(kSecret) != std::string::npos;
            }
            fs::remove(entry.path());
        }
        return end;
    };
    const End unprotected = startAndCrash(false);
    EXPECT_TRUE(unprotected.holds.value_or(true)) << "a core without the call shows the memory";
    const End protectedEnd = startAndCrash(true);
    EXPECT_EQ(protectedEnd.state.substr(0, 9), "00000000 ") << "no kind of memory goes into a core";
    EXPECT_FALSE(protectedEnd.holds.value_or(false)) << "the core holds the program's memory";
    RecordProperty("core without the call", unprotected.holds ? "written, with the memory" : "not written");
    RecordProperty("core of the started program", protectedEnd.holds ? "written, without memory" : "not written");
    fs::remove_all(folder);
}

} // namespace
