// SPDX-License-Identifier: GPL-3.0-or-later
// Each case runs in a child process, since ending the process is what is tested.
#include "platform/remove_at_exit.h"

#include "platform/files.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct EndCase {
    const char* name;
    void (*end)(); // how the child ends after arming
    bool cancelFirst;
    bool fileRemains;
    int signal; // the signal the child must die of, or 0 for a normal exit
};

void exitNormally() {
    std::exit(0);
}
void interrupt() {
    raise(SIGINT);
}
void terminate() {
    raise(SIGTERM);
}
void hangUp() {
    raise(SIGHUP);
}
void segmentationFault() {
    raise(SIGSEGV);
}
void abortion() {
    std::abort();
}
void busError() {
    raise(SIGBUS);
}
void floatingPointError() {
    raise(SIGFPE);
}
void illegalInstruction() {
    raise(SIGILL);
}
// A real fault: the stack runs out, and the handler needs a stack of its own to run at all.
int deeper(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return depth < (1 << 30) ? deeper(depth + 1) + frame[0] : 0;
}
void stackOverflow() {
    std::printf("%d\n", deeper(0));
}

// The crashes: a sanitizer's own handlers are put back to the system's default in the child, as
// in the program, so that the child ends by the signal.
constexpr int kCrashes[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

const EndCase kEnds[] = {
    {"Exit", exitNormally, false, false, 0},
    {"Interrupt", interrupt, false, false, SIGINT},
    {"Terminate", terminate, false, false, SIGTERM},
    {"HangUp", hangUp, false, false, SIGHUP},
    {"SegmentationFault", segmentationFault, false, false, SIGSEGV},
    {"Abort", abortion, false, false, SIGABRT},
    {"BusError", busError, false, false, SIGBUS},
    {"FloatingPointError", floatingPointError, false, false, SIGFPE},
    {"IllegalInstruction", illegalInstruction, false, false, SIGILL},
    {"StackOverflow", stackOverflow, false, false, SIGSEGV},
    {"CancelledThenExit", exitNormally, true, true, 0},
    {"CancelledThenTerminate", terminate, true, true, SIGTERM},
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class RemoveAtExitTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(RemoveAtExitTest, RemovesThePageWhenTheProcessEnds) {
    char folder[] = "/tmp/ortolan-remove-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string page = std::string(folder) + "/upload.htm";
    std::ofstream(page) << "secret";

    const EndCase c = GetParam();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int sig : kCrashes)
            signal(sig, SIG_DFL);
        platform::removeFileAtExit(page);
        if (c.cancelFirst) platform::cancelRemoveFileAtExit();
        c.end();
        _exit(99); // not reached when the signal ends the child
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.signal != 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "the signal was not passed on";
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(std::filesystem::exists(page), c.fileRemains);
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Ends, RemoveAtExitTest, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RemoveAtExitSignalTest, IgnoredSignalStaysIgnored) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGHUP, SIG_IGN);
        platform::removeFileAtExit("/nonexistent/ortolan/upload.htm");
        raise(SIGHUP);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What is left in the folder, page and temporary copies alike, or the temporary copies alone.
int filesIn(const std::filesystem::path& folder, bool copiesOnly = false) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += !copiesOnly || entry.path().filename().string().starts_with(".") ? 1 : 0;
    return count;
}

std::string makeFolder() {
    char folder[] = "/tmp/ortolan-remove-XXXXXX";
    return mkdtemp(folder) != nullptr ? folder : "";
}

// The page is written over and over, as a new run writes it, and a signal from outside comes at a
// random moment after a random piece of the copy was written: mostly while the temporary copy is
// being written, sometimes as it is renamed over the page. Whatever the moment, neither is left
// behind; nothing is cleaned up afterwards.
TEST(RemoveAtExitSignalTest, NoCopyOfThePageOutlivesASignalDuringTheWrite) {
    constexpr int kRuns = 100;
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
    const std::string folder = makeFolder();
    ASSERT_FALSE(folder.empty());
    const std::string page = folder + "/Ortolanup.html"; // as the program names its page
    const std::string bytes(1 << 20, 'p');
    std::mt19937 random(20261220);
    int left = 0;
    int duringCopy = 0;
    for (int run = 0; run < kRuns; ++run) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const int sig = signals[run % std::size(signals)];
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            for (int crash : kCrashes)
                signal(crash, SIG_DFL);
            platform::removeFileAtExit(page);
            for (;;) {
                (void)platform::replaceFile(page, bytes, [&](std::size_t) { (void)!write(ready[1], "w", 1); });
            }
        }
        close(ready[1]);
        const int pieces = std::uniform_int_distribution<int>(1, 40)(random);
        char byte = 0;
        for (int piece = 0; piece < pieces; ++piece)
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 500)(random)));
        duringCopy += filesIn(folder, true) > 0 ? 1 : 0;
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(ready[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "run " << run;
        left += filesIn(folder) > 0 ? 1 : 0;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
    }
    std::filesystem::remove_all(folder);
    std::printf("%d of %d runs left a file; the temporary copy was there at %d of the signals\n", left, kRuns,
                duringCopy);
    EXPECT_EQ(left, 0);
}

// A thread whose stack runs out cannot run a handler on it: the thread has a stack of its own for
// the handler although it was started by someone else, before the page was armed; also when an
// earlier arming, before the thread started, had already served the threads there were then.
class RemoveAtExitStackTest : public ::testing::TestWithParam<bool> {};

TEST_P(RemoveAtExitStackTest, AStackOverflowOnAnotherThreadRemovesThePage) {
    const bool armedBefore = GetParam();
    const std::string folder = makeFolder();
    ASSERT_FALSE(folder.empty());
    const std::string page = folder + "/upload.htm";
    std::ofstream(page) << "secret";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int sig : kCrashes)
            signal(sig, SIG_DFL);
        if (armedBefore) platform::removeFileAtExit(page);
        int go[2];
        if (pipe(go) != 0) _exit(98);
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 256 * 1024);
        pthread_t thread;
        pthread_create(
            &thread, &attributes,
            [](void* fd) -> void* {
                char byte;
                if (read(*static_cast<int*>(fd), &byte, 1) == 1) stackOverflow();
                return nullptr;
            },
            &go[0]);
        platform::removeFileAtExit(page);
        if (write(go[1], "g", 1) != 1) _exit(97);
        pthread_join(thread, nullptr);
        _exit(99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
    EXPECT_FALSE(std::filesystem::exists(page));
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Arming, RemoveAtExitStackTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ArmedAgain" : "ArmedOnce"; });

// Arming a new page lets the old one go; cancelling lets the new one go too.
TEST(RemoveAtExitSignalTest, ArmingAgainMovesTheRemovalToTheNewPage) {
    const std::string folder = makeFolder();
    ASSERT_FALSE(folder.empty());
    const std::string first = folder + "/first.htm";
    const std::string second = folder + "/second.htm";
    for (const bool cancel : {false, true}) {
        std::ofstream(first) << "old";
        std::ofstream(second) << "new";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::removeFileAtExit(first);
            platform::removeFileAtExit(second);
            if (cancel) platform::cancelRemoveFileAtExit();
            raise(SIGTERM);
            _exit(99);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        EXPECT_TRUE(std::filesystem::exists(first));
        EXPECT_EQ(std::filesystem::exists(second), cancel);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
