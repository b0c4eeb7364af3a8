// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser_fixture.h"

#include "browser/web_browser.h"
#include "convert/log_table.h"
#include "convert/qso_fields.h"
#include "convert/upload_page.h"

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

QByteArray testData(const QString& name) {
    QFile file(QStringLiteral(ORTOLAN_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void writeUploadPage(const QString& path, const QString& action) {
    writeUploadPage(path, action, 0, 4);
}

void writeUploadPage(const QString& path, const QString& action, std::size_t first, std::size_t count) {
    convert::LogTable table;
    const auto read =
        convert::log_read(table, QStringLiteral(ORTOLAN_TEST_DATA "/browser/export.csv").toStdU16String());
    ASSERT_TRUE(read.ok()) << QString::fromStdU16String(read.message()).toStdString();
    QDir().mkpath(QFileInfo(path).absolutePath());
    convert::QsoFields fields;
    ASSERT_LE(first + count, table.LogTbl().size());
    const auto written =
        convert::writeUploadPage(table.LogTbl().subspan(first, count), fields, kTestUser, kTestPassword,
                                 path.toStdU16String(), action.toStdString(), [](std::int32_t) {});
    ASSERT_TRUE(written.ok()) << QString::fromStdU16String(written.message()).toStdString();
}

QByteArray uploadAdif(std::size_t first, std::size_t count) {
    // Three lines of the account, then a line for each QSO.
    const QList<QByteArray> lines = testData(QStringLiteral("browser/upload.adi")).split('\n');
    QByteArray adif;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool qso = i >= 3 && i < 3 + 4;
        if (!qso ? i < 3
                 : (static_cast<std::size_t>(i - 3) >= first && static_cast<std::size_t>(i - 3) < first + count))
            adif += lines[i] + '\n';
    }
    return adif;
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
