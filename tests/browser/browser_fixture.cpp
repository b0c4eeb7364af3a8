// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser_fixture.h"

#include "browser/web_browser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <optional>

namespace testing_support {

namespace {
// The application ends with the test program's run, before the engine's own statics go.
class EngineAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        platform::prepareEngineEnvironment();
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[13] = "browser_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};
} // namespace

void ensureEngineApp() {
    if (QApplication::instance()) return;
    auto* environment = new EngineAppEnvironment;
    ::testing::AddGlobalTestEnvironment(environment);
    // Registered while the tests already run, so it is set up here by hand.
    environment->SetUp();
}

void BrowserTest::SetUp() {
    ensureEngineApp();
}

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
