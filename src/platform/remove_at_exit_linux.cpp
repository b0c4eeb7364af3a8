// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/remove_at_exit.h"

#include "platform/exit_names.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The ends that the user or the session asks for, then the crashes.
constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// The page (two places while a new page takes over from the old one) and the temporary copies
// that replaceFile may be writing at the same time on several threads.
using Names = exit_names::Table<char, PATH_MAX, 8>;
Names g_names;
exit_names::OneArmed<Names> g_page;

struct sigaction g_previous[kSignals.size()];
std::once_flag g_installOnce;

// The signal handler's stack. A thread whose stack has run out has no room left to run a handler
// on, and the system then ends the process without one, so every thread is given a stack of its
// own for the handler. A thread other than the caller can only set that stack itself: it is asked
// to by a signal. The program may hold this file twice (the upload window is a plugin with its own
// copy), and then the copy that installed its handler last answers for both: what a handler does
// and how the answer is seen depend on nothing that a copy keeps for itself.
constexpr std::size_t kStackSize = 64 * 1024;
std::once_flag g_stackSignalOnce;

int stackSignal() {
    return SIGRTMAX - 2; // a real-time signal, which the system and the libraries leave to programs
}

// mmap is a plain system call, safe in a signal handler.
void* newStack() {
    void* stack = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    return stack == MAP_FAILED ? nullptr : stack;
}

// The stack that the thread had when the signal came is what the system sets again as the handler
// returns: the new one goes there, not to sigaltstack. A stack set by someone else (a sanitizer,
// the engine) is left as it is.
extern "C" void onStackWanted(int, siginfo_t*, void* context) {
    auto* interrupted = static_cast<ucontext_t*>(context);
    if ((interrupted->uc_stack.ss_flags & SS_DISABLE) == 0) return;
    const int saved = errno;
    if (void* stack = newStack()) {
        interrupted->uc_stack.ss_sp = stack;
        interrupted->uc_stack.ss_size = kStackSize;
        interrupted->uc_stack.ss_flags = 0;
    }
    errno = saved;
}

void giveThisThreadAStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    stack_t own{};
    own.ss_sp = newStack();
    own.ss_size = kStackSize;
    if (own.ss_sp != nullptr && sigaltstack(&own, nullptr) != 0) ::munmap(own.ss_sp, kStackSize);
}

// The thread's signals as /proc shows them: blocked, or sent and not yet handled.
bool stackSignalIs(long thread, const char* which) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(which)) {
            const unsigned long long set = std::strtoull(line.c_str() + std::strlen(which), nullptr, 16);
            return (set >> (stackSignal() - 1)) & 1;
        }
    }
    return false; // the thread has ended
}

// A thread by its id and the inode of its folder in /proc. The system hands a freed id to a new
// thread once its counter wraps, and drops the old thread's folder when the thread ends: the new
// one's comes with another inode. A folder that the system merely made afresh looks like a new
// thread, which is then asked once more and answers at once.
struct ThreadMark {
    long id;
    ino_t inode;
    bool operator==(const ThreadMark&) const = default;
};

// The threads that have handled the signal, and so have a stack for the handler until they end:
// the engine's threads stay from one upload window to the next, and are asked once.
std::mutex g_servedLock;
std::vector<ThreadMark> g_served;

// Asks every other thread of the process that has not had it yet to take a stack for the handler,
// and waits a moment for the signals to be handled. A thread that keeps the signals blocked is not
// waited for: one that is just starting takes its stack as soon as it unblocks them, and one that
// keeps them blocked for good (the threads of some libraries do) could not run a handler for its
// own crash anyway, since the system ends the process at once for a fault whose signal is blocked.
void giveEveryThreadAStack() {
    giveThisThreadAStack();
    std::call_once(g_stackSignalOnce, [] {
        struct sigaction action {};
        action.sa_sigaction = onStackWanted;
        action.sa_flags = SA_RESTART | SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(stackSignal(), &action, nullptr);
    });
    const std::lock_guard lock(g_servedLock);
    std::vector<ThreadMark> served; // of those the ones still running, and the ones that answer now
    std::vector<ThreadMark> asked;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        const long self = ::syscall(SYS_gettid);
        while (const dirent* entry = ::readdir(tasks)) {
            const long thread = std::strtol(entry->d_name, nullptr, 10);
            if (thread <= 0 || thread == self) continue;
            struct stat folder {};
            // Looked up by name, so that the system checks the folder against the live thread.
            if (::fstatat(::dirfd(tasks), entry->d_name, &folder, 0) != 0) continue; // it has ended
            const ThreadMark mark{thread, folder.st_ino};
            if (std::find(g_served.begin(), g_served.end(), mark) != g_served.end()) {
                served.push_back(mark);
            } else if (::syscall(SYS_tgkill, ::getpid(), thread, stackSignal()) == 0 &&
                       !stackSignalIs(thread, "SigBlk:")) {
                asked.push_back(mark);
            }
        }
        ::closedir(tasks);
    }
    // A woken thread handles its signal within microseconds; a busy machine may take longer.
    constexpr long kFirstWaitNs = 20'000;
    constexpr long kLongestWaitNs = 1'000'000;
    constexpr long kAllWaitsNs = 100'000'000;
    for (long wait = kFirstWaitNs, waited = 0; !asked.empty(); wait = std::min(2 * wait, kLongestWaitNs)) {
        std::erase_if(asked, [&](const ThreadMark& mark) {
            if (stackSignalIs(mark.id, "SigPnd:")) return false;
            served.push_back(mark);
            return true;
        });
        if (asked.empty() || waited >= kAllWaitsNs) break;
        const timespec pause{0, wait};
        nanosleep(&pause, nullptr);
        waited += wait;
    }
    g_served = std::move(served);
}

std::size_t indexOf(int sig) {
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (kSignals[i] == sig) return i;
    return kSignals.size();
}

void removeArmed() {
    g_names.removeAll([](const char* name) { unlink(name); });
}

extern "C" void onFatalSignal(int sig) {
    removeArmed();
    // Hand the signal on as if we had never been here: the earlier disposition runs (by default,
    // the process ends with this signal) once this handler returns and the signal is unblocked.
    const std::size_t i = indexOf(sig);
    if (i < kSignals.size()) sigaction(sig, &g_previous[i], nullptr);
    raise(sig);
}

extern "C" void onExit() {
    removeArmed();
}

// Once for the process: the handlers then stay, so that arming anew never leaves a moment in
// which a signal finds the system's default in their place.
void installHandlers() {
    std::call_once(g_installOnce, [] {
        std::atexit(onExit);
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            struct sigaction previous {};
            if (sigaction(kSignals[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
            sigaction(kSignals[i], &action, &g_previous[i]);
        }
    });
}

// The signal mask of the thread that holds a claim, given back by created().
thread_local sigset_t t_maskBefore;

} // namespace

void removeFileAtExit(const std::filesystem::path& path) {
    installHandlers();
    giveEveryThreadAStack();
    g_page.arm(g_names, path.native());
}

void cancelRemoveFileAtExit() {
    g_page.cancel(g_names);
}

RemovalAtExit::RemovalAtExit() {
    installHandlers();
    giveThisThreadAStack();
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig : kSignals)
        sigaddset(&handled, sig);
    pthread_sigmask(SIG_BLOCK, &handled, &t_maskBefore);
    m_place = g_names.claim();
}

void RemovalAtExit::created(const std::filesystem::path& name) {
    if (!m_waiting) return;
    const int saved = errno; // the caller reports the creation's own error
    g_names.arm(m_place, name.native());
    m_waiting = false;
    pthread_sigmask(SIG_SETMASK, &t_maskBefore, nullptr);
    errno = saved;
}

RemovalAtExit::~RemovalAtExit() {
    created({});
    g_names.release(m_place);
}

} // namespace platform
