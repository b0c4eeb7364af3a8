// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser/frmbrowser.h"
#include "demo/page_driver.h"
#include "demo/stand_in_service.h"
#include "temp_home.h"
#include "upload_page_fixture.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <cstddef>
#include <optional>
#include <string>

class QWebEngineView;

namespace testing_support {

// The stand-in service and the page driver are the demo's too.
using demo::clickInView;
using demo::elementCentre;
using demo::formField;
using demo::StandInService;

// Every test: its own folders for settings and runtime files, and the page's path in them. The
// program's main (tests/support) makes the one application, with the engine's environment first.
class BrowserTest : public ::testing::Test {
protected:
    QString pagePath() const { return QString::fromStdString((m_home.runtime() / "ortolan/upload.htm").string()); }
    // Opens a window on the page, as the plugin does, and waits until the page has loaded.
    std::unique_ptr<frmBrowser> openWindow(const QString& uploadAddress, const QString& startingAddress);
    static bool waitForLoads(frmBrowser& window, int count);

    TempHome m_home;
};

} // namespace testing_support
