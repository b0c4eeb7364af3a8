// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The upload page holds the account's password in clear text, so while it is on disk it must not
// outlive the process: not at a normal end, not at exit(), not when the user or the session ends
// the program with a signal, and not when the program crashes. The same holds for the temporary
// copy that replaceFile writes first and then renames over the page.

#include <filesystem>

namespace platform {

// Arms removal of the file at `path` when the process ends by exit(), by SIGINT, SIGTERM, SIGHUP
// or SIGQUIT (signals whose disposition was "ignore" stay ignored), or by a crash: SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE or SIGILL. One path at a time; arming again replaces the path, and the
// new one is armed before the old one is let go, so that there is no moment without either. The
// handlers, once installed, stay for the rest of the process and do nothing while nothing is
// armed. A handler does only async-signal-safe work: it unlinks the names prepared beforehand and
// hands the signal on to the disposition found before (by default the process ends with that
// signal). It runs on an alternate stack, so a crash by stack overflow is covered too: each call
// gives one to every thread of the process that has none (the engine's threads included, once
// the upload window arms the page while they run).
// `path` is the file's name as the system takes it (on Windows its wide form, so a folder whose name
// the active code page cannot hold is no hindrance). On Windows the C runtime's signals are those of these that it has
// (SIGINT, SIGTERM, SIGABRT, SIGSEGV, SIGFPE, SIGILL); the system's own events remove the file too: the console's
// (Ctrl+C, Ctrl+Break, its window closed, log-off, shut-down), the end of the session
// (WM_ENDSESSION) and an exception that no one handles, on any thread.
void removeFileAtExit(const std::filesystem::path& path);
// Disarms it again (the file was removed by its owner).
void cancelRemoveFileAtExit();

// A file that is about to be created and goes at the same ends as the armed one until this
// object is gone: replaceFile's temporary copy, which holds the same bytes as the page. From the
// construction until created() the ends that come by a signal wait on this thread (and a handler
// on another thread waits for created()), so that the file never exists unarmed.
class RemovalAtExit {
public:
    RemovalAtExit();
    ~RemovalAtExit();
    RemovalAtExit(const RemovalAtExit&) = delete;
    RemovalAtExit& operator=(const RemovalAtExit&) = delete;
    // The file now exists under `name`, or (empty) none was made. Called once.
    void created(const std::filesystem::path& name);

private:
    int m_place;
    bool m_waiting = true;
};

} // namespace platform
