// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/remove_at_exit.h"

#include <array>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {

// The ends that the user or the session asks for, then the crashes.
constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Written only while no handler is installed (armed is 0), read by the handler.
char g_path[PATH_MAX];
volatile std::sig_atomic_t g_armed = 0;
struct sigaction g_previous[kSignals.size()];
bool g_installed[kSignals.size()] = {};
bool g_atexitRegistered = false;
// The handler's own stack, for a crash that came from running out of the normal one.
alignas(16) char g_handlerStack[64 * 1024];
bool g_stackSet = false;

std::size_t indexOf(int sig) {
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (kSignals[i] == sig) return i;
    return kSignals.size();
}

void restoreSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (g_installed[i]) sigaction(kSignals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
}

extern "C" void onFatalSignal(int sig) {
    if (g_armed) {
        g_armed = 0;
        unlink(g_path);
    }
    // Hand the signal on as if we had never been here: the earlier disposition runs (by default,
    // the process ends with this signal) once this handler returns and the signal is unblocked.
    const std::size_t i = indexOf(sig);
    if (i < kSignals.size()) sigaction(sig, &g_previous[i], nullptr);
    raise(sig);
}

extern "C" void onExit() {
    if (g_armed) {
        g_armed = 0;
        unlink(g_path);
    }
}

} // namespace

void removeFileAtExit(const std::filesystem::path& path) {
    cancelRemoveFileAtExit();
    const std::string& name = path.native();
    if (name.empty() || name.size() >= sizeof g_path) return;
    std::memcpy(g_path, name.c_str(), name.size() + 1);
    g_armed = 1;
    if (!g_atexitRegistered) g_atexitRegistered = std::atexit(onExit) == 0;

    if (!g_stackSet) {
        stack_t current{};
        // A stack set by someone else (a sanitizer) is left as it is.
        if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
            stack_t own{};
            own.ss_sp = g_handlerStack;
            own.ss_size = sizeof g_handlerStack;
            g_stackSet = sigaltstack(&own, nullptr) == 0;
        } else {
            g_stackSet = true;
        }
    }

    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction previous {};
        if (sigaction(kSignals[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        g_installed[i] = sigaction(kSignals[i], &action, &g_previous[i]) == 0;
    }
}

void cancelRemoveFileAtExit() {
    g_armed = 0;
    restoreSignals();
}

} // namespace platform
