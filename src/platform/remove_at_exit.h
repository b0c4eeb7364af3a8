// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The upload page holds the account's password in clear text, so while it is on disk it must not
// outlive the process: not at a normal end, not at exit(), not when the user or the session ends
// the program with a signal, and not when the program crashes.

#include <filesystem>

namespace platform {

// Arms removal of the file at `path` when the process ends by exit(), by SIGINT, SIGTERM, SIGHUP
// or SIGQUIT (signals whose disposition was "ignore" stay ignored), or by a crash: SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE or SIGILL. One path at a time; arming again replaces the path. The
// signal handler does only async-signal-safe work: it unlinks the path prepared here and hands
// the signal on to the disposition found before (by default the process ends with that signal).
// The handler runs on an alternate stack of its own, so a crash by stack overflow is covered too.
// `path` is the file's name as the system takes it (on Windows its wide form, so a folder whose name
// the active code page cannot hold is no hindrance). On Windows the C runtime's signals are those of these that it has
// (SIGINT, SIGTERM, SIGABRT, SIGSEGV, SIGFPE, SIGILL); the system's own events remove the file too: the console's
// (Ctrl+C, Ctrl+Break, its window closed, log-off, shut-down), the end of the session
// (WM_ENDSESSION) and an exception that no one handles, on any thread.
void removeFileAtExit(const std::filesystem::path& path);
// Disarms it again (the file was removed by its owner) and restores the signal dispositions.
void cancelRemoveFileAtExit();

} // namespace platform
