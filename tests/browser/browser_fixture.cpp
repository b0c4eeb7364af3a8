// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser_fixture.h"

#include "browser/web_browser.h"

#include <QSignalSpy>
#include <QTest>

namespace testing_support {

std::unique_ptr<frmBrowser> BrowserTest::openWindow(const QString& uploadAddress, const QString& startingAddress) {
    auto window = std::make_unique<frmBrowser>(pagePath(), uploadAddress);
    window->setStartingAddress(startingAddress);
    QSignalSpy loads(window->brwWebBrowser, &browser::WebBrowser::DownloadComplete);
    window->show();
    if (!startingAddress.isEmpty()) {
        EXPECT_TRUE(loads.wait(20000)) << "the page did not load";
    }
    return window;
}

bool BrowserTest::waitForLoads(frmBrowser& window, int count) {
    QSignalSpy loads(window.brwWebBrowser, &browser::WebBrowser::DownloadComplete);
    return QTest::qWaitFor([&] { return loads.count() >= count; }, 20000);
}

} // namespace testing_support
