// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/remove_at_exit.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Besides the C runtime's signals and exit(), the events Windows itself sends a program before it
// ends it remove the armed file too: the console's Ctrl+C, Ctrl+Break and close, and the log-off
// and shut-down that a console program is told of; the end of the session that every program with
// a window is told of (WM_ENDSESSION, to a hidden window on a thread of our own, since the
// program's windows belong to the toolkit); and a crash on any thread (an exception no one
// handles). Each then lets the event go on as it would have.

// The signals the C runtime raises here: an interrupt or end asked for, and the crashes. (Windows
// has no SIGHUP, SIGQUIT or SIGBUS.)
constexpr std::array kSignals{SIGINT, SIGTERM, SIGABRT, SIGSEGV, SIGFPE, SIGILL};

// Written only while nothing is armed, read by the handlers.
wchar_t g_path[32768];
volatile std::sig_atomic_t g_armed = 0;
void (*g_previous[kSignals.size()])(int) = {};
bool g_installed[kSignals.size()] = {};
bool g_atexitRegistered = false;
std::once_flag g_sessionWatched;
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
bool g_filterInstalled = false;
// The hidden window's class, by which a test finds it.
constexpr const wchar_t* kSessionWindowClass = L"OrtolanRemoveAtExit";

void removeArmed() {
    if (g_armed) {
        g_armed = 0;
        DeleteFileW(g_path);
    }
}

std::size_t indexOf(int sig) {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (kSignals[i] == sig) {
            return i;
        }
    }
    return kSignals.size();
}

extern "C" void onSignal(int sig) {
    removeArmed();
    // The earlier disposition takes the signal (by default the process ends with it).
    const std::size_t i = indexOf(sig);
    std::signal(sig, i < kSignals.size() && g_previous[i] != SIG_ERR ? g_previous[i] : SIG_DFL);
    std::raise(sig);
}

extern "C" void onExit() {
    removeArmed();
}

BOOL WINAPI onConsoleEvent(DWORD) {
    removeArmed();
    return FALSE; // the next handler, in the end the system's, which ends the process
}

LONG WINAPI onCrash(EXCEPTION_POINTERS* exception) {
    removeArmed();
    return g_previousFilter ? g_previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

LRESULT CALLBACK onSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENDSESSION && wParam) {
        removeArmed(); // the session ends: the process may now be ended without another word
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A hidden top-level window (a message-only one is not told of the session's end) and a thread
// that does nothing but deliver its messages, for the rest of the process.
void watchSession() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = onSessionMessage;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kSessionWindowClass;
    if (!RegisterClassW(&windowClass) || !CreateWindowExW(0, kSessionWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0,
                                                          nullptr, nullptr, windowClass.hInstance, nullptr)) {
        return;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
}

void restoreSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (g_installed[i]) {
            std::signal(kSignals[i], g_previous[i]);
        }
        g_installed[i] = false;
    }
}

} // namespace

void removeFileAtExit(const std::filesystem::path& path) {
    cancelRemoveFileAtExit();
    const std::wstring& name = path.native();
    if (name.empty() || name.size() >= std::size(g_path)) {
        return;
    }
    std::copy(name.begin(), name.end(), g_path);
    g_path[name.size()] = L'\0';
    g_armed = 1;
    if (!g_atexitRegistered) {
        g_atexitRegistered = std::atexit(onExit) == 0;
    }
    std::call_once(g_sessionWatched, [] { std::thread(watchSession).detach(); });
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    g_previousFilter = SetUnhandledExceptionFilter(onCrash);
    g_filterInstalled = true;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        auto previous = std::signal(kSignals[i], onSignal);
        if (previous == SIG_IGN) {
            std::signal(kSignals[i], SIG_IGN); // an ignored signal stays ignored
            continue;
        }
        g_previous[i] = previous;
        g_installed[i] = previous != SIG_ERR;
    }
}

void cancelRemoveFileAtExit() {
    g_armed = 0;
    restoreSignals();
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    if (g_filterInstalled) {
        SetUnhandledExceptionFilter(g_previousFilter);
        g_filterInstalled = false;
    }
}

} // namespace platform
