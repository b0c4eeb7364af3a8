// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/remove_at_exit.h"

#include "platform/files.h"

#include "child_windows.h"
#include "test_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;

namespace {

using child_windows::Child;

// The program's own last word on a crash, which the removal must hand the crash on to: ends the
// process quietly with the crash's code.
LONG WINAPI endQuietly(EXCEPTION_POINTERS* exception) {
    ExitProcess(exception->ExceptionRecord->ExceptionCode);
}

// The page's name holds characters that no narrow code page of the system holds all of, as a user's
// folder name may.
const wchar_t* const kPageName = L"アップロード ページ Ωé.html";

// As a child: arms the removal of the page in the folder named by the argument, says so, and then
// ends in the way the role names.
const bool kIsChild = [] {
    const auto role = child_windows::role();
    if (!role) {
        return false;
    }
    if (role->starts_with("crash")) {
        SetUnhandledExceptionFilter(endQuietly);
    }
    const fs::path page = fs::path(child_windows::argument()) / kPageName;
    platform::removeFileAtExit(page);
    if (*role == "cancel") {
        platform::cancelRemoveFileAtExit();
    }
    std::printf("armed\n");
    std::fflush(stdout);
    if (*role == "crash") {
        *static_cast<volatile int*>(nullptr) = 1;
    }
    if (*role == "crash-writing") {
        // The new page's temporary copy exists and holds its first piece when the crash comes.
        (void)platform::replaceFile(page, std::string(1 << 20, 'p'),
                                    [](std::size_t) { *static_cast<volatile int*>(nullptr) = 1; });
    }
    if (*role == "crash-thread") {
        std::thread([] { *static_cast<volatile int*>(nullptr) = 1; }).join();
    }
    if (*role == "session") {
        Sleep(INFINITE); // until the test has told the session's end and killed it
    }
    std::exit(0);
}();

class RemoveAtExitWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(kIsChild);
        m_root = test_system::makeTempFolder("ortolan-remove");
        m_page = m_root / kPageName;
        std::ofstream(m_page) << "<html>password</html>";
    }
    void TearDown() override { fs::remove_all(m_root); }
    fs::path m_root;
    fs::path m_page;
};

TEST_F(RemoveAtExitWindowsTest, ThePageGoesWhenTheProgramEndsOrCrashes) {
    struct Case {
        const char* role;
        bool removed;
        bool crashed;
    };
    // A crash on the main thread reaches the C runtime's SIGSEGV; one on another thread reaches
    // the system's last filter, and then the program's own.
    const Case cases[] = {{"exit", true, false},
                          {"crash", true, true},
                          {"crash-thread", true, true},
                          {"crash-writing", true, true},
                          {"cancel", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        std::ofstream(m_page) << "<html>password</html>";
        Child child(c.role, m_root.string());
        EXPECT_EQ(child.readLine(), "armed");
        const DWORD code = child.wait();
        EXPECT_EQ(code != 0, c.crashed) << code;
        EXPECT_EQ(fs::exists(m_page), !c.removed);
        if (c.removed) {
            EXPECT_TRUE(fs::is_empty(m_root)) << "a temporary copy of the page is left";
        }
    }
}

// The system tells every program with a window that the session ends (log-off, shut-down), and
// may then end it without another word.
TEST_F(RemoveAtExitWindowsTest, ThePageGoesWhenTheSessionEnds) {
    Child child("session", m_root.string());
    ASSERT_EQ(child.readLine(), "armed");
    // The child's own hidden window (other tests' children may have one at the same time).
    struct Search {
        DWORD process;
        HWND window = nullptr;
    } search{child.processId()};
    for (int tries = 0; tries < 200 && search.window == nullptr; ++tries) {
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD process = 0;
                wchar_t name[64] = {};
                GetWindowThreadProcessId(window, &process);
                GetClassNameW(window, name, 64);
                if (process == s->process && std::wstring_view(name) == L"OrtolanRemoveAtExit") {
                    s->window = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        Sleep(10);
    }
    const HWND window = search.window;
    ASSERT_NE(window, nullptr) << "the hidden window that hears of the session's end";
    EXPECT_TRUE(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
    EXPECT_TRUE(fs::exists(m_page)) << "asking is not ending";
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_FALSE(fs::exists(m_page));
}

} // namespace
