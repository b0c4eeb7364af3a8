// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The process-wide state: the working settings and paths, the record table, the progress bar,
// and the way into the main window. Main creates one and hands it to the windows; tests make a
// fresh one each.

#include "convert/log_table.h"
#include "platform/result.h"
#include "settings/settings_store.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class clsProgressBar;
class frmstartftp;
namespace browser {
class UploadWindow;
}

class Module1 {
public:
    Module1();
    ~Module1();
    Module1(const Module1&) = delete;
    Module1& operator=(const Module1&) = delete;

    // Opens the main window (its opening steps run). Returns null when the program is to end at
    // once (another instance is running); the message has been shown then.
    frmstartftp* Main();

    settings::Settings settings;
    convert::LogTable log;
    std::unique_ptr<clsProgressBar> objPbar;

    // Where the upload page's form posts; a test or the demo points it at a stand-in on 127.0.0.1.
    std::string uploadAddress;
    // The least time from the start of one page's post to the next's: the service takes about a
    // page a minute, and a test of many pages sets a short one.
    std::chrono::milliseconds postInterval{std::chrono::seconds(60)};
    // The system facilities the main window calls, replaceable so that tests can count the calls.
    std::function<bool()> anotherInstanceRunning;
    std::function<void()> hangUpDialup;
    // Makes and shows the upload window (see upload_window.h), or says why it cannot.
    std::function<platform::Result<browser::UploadWindow*>(const QString& pageFile, const QString& uploadAddress,
                                                           const QString& startingAddress)>
        openUploadWindow;
    // Loads what the upload window needs while the main window waits for the user.
    std::function<void()> preloadUploadWindow;
};
