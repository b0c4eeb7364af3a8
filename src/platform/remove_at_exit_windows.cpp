// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/remove_at_exit.h"

#include "platform/exit_names.h"

#include <windows.h>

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

// The page (two places while a new page takes over from the old one) and the temporary copies
// that replaceFile may be writing at the same time on several threads. The longest name the
// system takes is 32767 characters.
using Names = exit_names::Table<wchar_t, 32768, 8>;
Names g_names;
exit_names::OneArmed<Names> g_page;

void (*g_previous[kSignals.size()])(int) = {};
std::once_flag g_installOnce;
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
// The hidden window's class, by which a test finds it.
constexpr const wchar_t* kSessionWindowClass = L"OrtolanRemoveAtExit";

void removeArmed() {
    g_names.removeAll([](const wchar_t* name) { DeleteFileW(name); });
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

// Set once the session's window exists, or its making failed. Never closed: the thread may set it
// after a wait for it gave up.
HANDLE g_sessionWindowMade = nullptr;
// How long arming waits for that window at most; it normally takes a millisecond or two.
constexpr DWORD kSessionWindowWaitMs = 5000;

// A hidden top-level window (a message-only one is not told of the session's end) and a thread
// that does nothing but deliver its messages, for the rest of the process.
void watchSession() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = onSessionMessage;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kSessionWindowClass;
    const bool made =
        RegisterClassW(&windowClass) && CreateWindowExW(0, kSessionWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                                        nullptr, windowClass.hInstance, nullptr);
    SetEvent(g_sessionWindowMade);
    if (!made) {
        return;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
}

// Once for the process: the handlers then stay, so that arming anew never leaves a moment in
// which an event finds the system's default in their place.
void installHandlers() {
    std::call_once(g_installOnce, [] {
        std::atexit(onExit);
        // The thread's window is made before arming returns: a process that ends while another
        // of its threads is still inside the making of a window can hang in its end (seen under
        // Wine, where the ending process then waits on a lock that the ended thread held). Once
        // made, the thread only waits for messages, which a process's end cuts short safely.
        g_sessionWindowMade = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread(watchSession).detach();
        if (g_sessionWindowMade) {
            WaitForSingleObject(g_sessionWindowMade, kSessionWindowWaitMs);
        }
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
        g_previousFilter = SetUnhandledExceptionFilter(onCrash);
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            auto previous = std::signal(kSignals[i], onSignal);
            if (previous == SIG_IGN) {
                std::signal(kSignals[i], SIG_IGN); // an ignored signal stays ignored
                continue;
            }
            g_previous[i] = previous;
        }
    });
}

} // namespace

void removeFileAtExit(const std::filesystem::path& path) {
    installHandlers();
    g_page.arm(g_names, path.native());
}

void cancelRemoveFileAtExit() {
    g_page.cancel(g_names);
}

// The system's events and the C runtime's interrupt come on threads of their own, so no handler
// runs on this thread while it creates the file: a handler elsewhere waits for created().
RemovalAtExit::RemovalAtExit() {
    installHandlers();
    m_place = g_names.claim();
}

void RemovalAtExit::created(const std::filesystem::path& name) {
    if (!m_waiting) {
        return;
    }
    const DWORD error = GetLastError(); // the caller reports the creation's own error
    g_names.arm(m_place, name.native());
    m_waiting = false;
    SetLastError(error);
}

RemovalAtExit::~RemovalAtExit() {
    created({});
    g_names.release(m_place);
}

} // namespace platform
