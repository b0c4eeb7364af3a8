// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser/frmbrowser.h"
#include "demo/page_driver.h"
#include "demo/stand_in_service.h"
#include "temp_home.h"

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

// The application for the engine tests, made on first use with the engine's environment set first.
void ensureEngineApp();

// Reads a file of tests/data whole.
QByteArray testData(const QString& name);

// The account of the test export; the password has each of the characters that HTML escapes.
inline const std::u16string kTestUser = u"JA1ZZZ";
inline const std::u16string kTestPassword = u"p&s\"<w>d";

// The program's upload page for tests/data/browser/export.csv with the test account, its form
// posting to `action`. What it posts is tests/data/browser/upload.adi.
void writeUploadPage(const QString& path, const QString& action);
// The same for `count` of the export's four QSOs from `first` (0 to 3): one page of a run.
void writeUploadPage(const QString& path, const QString& action, std::size_t first, std::size_t count);
// What that page posts: upload.adi's account lines and those QSOs' lines.
QByteArray uploadAdif(std::size_t first, std::size_t count);

// The stand-in service and the page driver are the demo's too.
using demo::clickInView;
using demo::elementCentre;
using demo::formField;
using demo::StandInService;

// Every test: its own folders for settings and runtime files, and the page's path in them.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override;
    QString pagePath() const { return QString::fromStdString((m_home.runtime() / "ortolan/upload.htm").string()); }
    // Opens a window on the page, as the plugin does, and waits until the page has loaded.
    std::unique_ptr<frmBrowser> openWindow(const QString& uploadAddress, const QString& startingAddress);
    static bool waitForLoads(frmBrowser& window, int count);

    TempHome m_home;
};

} // namespace testing_support
