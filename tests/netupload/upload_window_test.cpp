// SPDX-License-Identifier: GPL-3.0-or-later
// The upload window that posts through Qt Network, driven with Qt Test's input helpers against the
// stand-in service on 127.0.0.1.

#include "demo/stand_in_service.h"
#include "netupload/frmupload.h"
#include "reply/reply_reader.h"
#include "upload_page_fixture.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

using demo::StandInService;
using testing_support::testData;

const QByteArray kAnswer = "<!-- Reply form eQSL.cc ADIF Real-time Interface -->\r\n<HTML><BODY>"
                           "Result: 3 out of 4 records added<BR>\r\n"
                           "Warning: Y=2001 M=05 D=06 JR1ABC 40M CW Bad record: Duplicate<BR>\r\n</BODY></HTML>\r\n";

QString fromCore(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

class UploadWindowTest : public ::testing::Test {
protected:
    QString pagePath() const { return m_dir.filePath(QStringLiteral("Ortolanup.html")); }

    // The window as the plugin opens it, on a page whose form posts to action.
    std::unique_ptr<frmUpload> openWindow(const QString& uploadAddress, const QString& action) {
        testing_support::writeUploadPage(pagePath(), action);
        auto window = std::make_unique<frmUpload>(pagePath(), uploadAddress);
        window->show();
        window->openPage(pagePath());
        return window;
    }

    static bool waitForAnswer(frmUpload& window) {
        return QTest::qWaitFor([&] { return !window.replySummary()->toPlainText().isEmpty(); }, 20000);
    }

    QTemporaryDir m_dir;
};

TEST_F(UploadWindowTest, AUsersUploadPostsTheFieldAndTellsTheReplyAndTheMainWindowHearsIt) {
    StandInService service(StandInService::htmlResponse(kAnswer));
    ASSERT_TRUE(service.listening());
    auto window = openWindow(service.address(), service.address());

    // Read once and gone from the disk: the password is in the window's memory only.
    EXPECT_FALSE(QFile::exists(pagePath()));
    EXPECT_EQ(window->lblAccount->text(), QStringLiteral("JA1ZZZ"));
    EXPECT_EQ(window->lblRecords->text(), QStringLiteral("4件"));
    EXPECT_EQ(window->cmdUpload->text(), QStringLiteral("アップロード開始"));
    const QString password = fromCore(testing_support::kTestPassword);
    for (const QLabel* label : window->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(password));

    QTest::mouseClick(window->cmdUpload, Qt::LeftButton);
    ASSERT_TRUE(waitForAnswer(*window));
    ASSERT_EQ(service.requests().size(), 1u);
    const StandInService::Request& request = service.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/qslcard/importADIF.cfm");
    EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(demo::formField(request.body, "ADIFData"), testData(QStringLiteral("browser/upload.adi")));

    EXPECT_TRUE(window->txtReply->toPlainText().contains(QStringLiteral("Result: 3 out of 4 records added")));
    const QString strip = window->replySummary()->toPlainText();
    // Answered: the same records are not sent twice from this window.
    EXPECT_FALSE(window->cmdUpload->isEnabled());

    QSignalSpy closed(window.get(), &browser::UploadWindow::closed);
    window->close();
    ASSERT_EQ(closed.count(), 1);
    const auto outcome = closed.at(0).at(0).value<reply::UploadOutcome>();
    EXPECT_TRUE(outcome.answered());
    EXPECT_EQ(outcome.summary.added, 3);
    EXPECT_EQ(outcome.summary.duplicates, 1);
    EXPECT_EQ(strip, fromCore(reply::summaryText(outcome.summary)));
    // The reply was read against the QSOs sent: the duplicate is named by the export's own QSO.
    EXPECT_TRUE(strip.contains(QStringLiteral("JR1ABC"))) << strip.toStdString();
}

struct FailureCase {
    const char* name;
    QByteArray response; // empty: nothing listens at the address
    reply::LoadFailure failure;
    int status;
};

class UploadFailureTest : public UploadWindowTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UploadFailureTest, IsToldInJapaneseAndThePostMayBeTriedAgain) {
    std::unique_ptr<StandInService> service = std::make_unique<StandInService>(GetParam().response);
    const QString address = service->address();
    if (GetParam().response.isEmpty()) service.reset();
    auto window = openWindow(address, address);

    QTest::mouseClick(window->cmdUpload, Qt::LeftButton);
    ASSERT_TRUE(waitForAnswer(*window));
    EXPECT_EQ(window->replySummary()->toPlainText(),
              fromCore(reply::loadFailureText(GetParam().failure, GetParam().status)));
    EXPECT_TRUE(window->cmdUpload->isEnabled());
    // A redirection elsewhere is not followed.
    if (service) {
        EXPECT_EQ(service->connections(), 1);
    }

    QSignalSpy closed(window.get(), &browser::UploadWindow::closed);
    window->close();
    ASSERT_EQ(closed.count(), 1);
    const auto outcome = closed.at(0).at(0).value<reply::UploadOutcome>();
    EXPECT_EQ(outcome.kind, reply::UploadOutcome::Kind::Failed);
    EXPECT_EQ(outcome.failure, GetParam().failure);
    EXPECT_EQ(outcome.httpStatus, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadFailureTest,
    ::testing::Values(FailureCase{"NoService", {}, reply::LoadFailure::Connection, 0},
                      FailureCase{
                          "ServerError",
                          "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\nConnection: close\r\n\r\noops!",
                          reply::LoadFailure::Http, 500},
                      FailureCase{"RedirectedElsewhere",
                                  "HTTP/1.1 302 Found\r\nLocation: http://localhost:9/steal\r\nContent-Length: 0\r\n"
                                  "Connection: close\r\n\r\n",
                                  reply::LoadFailure::Other, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadWindowTest, APageThatPostsElsewhereSendsNothing) {
    StandInService service(StandInService::htmlResponse(kAnswer));
    StandInService elsewhere(StandInService::htmlResponse(kAnswer));
    auto window = openWindow(service.address(), elsewhere.address());

    QTest::mouseClick(window->cmdUpload, Qt::LeftButton);
    ASSERT_TRUE(waitForAnswer(*window));
    EXPECT_TRUE(window->replySummary()->toPlainText().contains(QStringLiteral("以外の宛先には送信しません")));
    QTest::qWait(200);
    EXPECT_EQ(service.connections() + elsewhere.connections(), 0);
}

TEST_F(UploadWindowTest, AMissingPageIsToldAndNothingCanBeSent) {
    auto window = std::make_unique<frmUpload>(pagePath(), QStringLiteral("https://upload.example/"));
    window->show();
    window->openPage(pagePath());
    EXPECT_FALSE(window->replySummary()->toPlainText().isEmpty());
    EXPECT_FALSE(window->cmdUpload->isEnabled());
}

TEST_F(UploadWindowTest, ClosingWhileThePostIsOnItsWayCallsItOff) {
    StandInService service(StandInService::htmlResponse(kAnswer), 3000);
    auto window = openWindow(service.address(), service.address());
    QTest::mouseClick(window->cmdUpload, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.requests().empty(); }, 20000));

    QSignalSpy closed(window.get(), &browser::UploadWindow::closed);
    window->close();
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).value<reply::UploadOutcome>().kind, reply::UploadOutcome::Kind::Unanswered);
    QTest::qWait(3500); // the answer would come now: nothing hears it
    EXPECT_TRUE(window->replySummary()->toPlainText().isEmpty());
}

} // namespace
