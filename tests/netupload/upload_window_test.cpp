// SPDX-License-Identifier: GPL-3.0-or-later
// The upload window that posts through Qt Network, driven with Qt Test's input helpers against the
// stand-in service on 127.0.0.1.

#include "demo/stand_in_service.h"
#include "netupload/frmupload.h"
#include "page_run_cases.h"
#include "reply/reply_reader.h"
#include "upload_page_fixture.h"
#include "upload_window_lookup.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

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

// The QSOs refused before that the run leaves out: offered in a line only when there are any, and
// listed, as the main window handed them, in a window of their own.
TEST_F(UploadWindowTest, OffersTheEarlierRefusalsInAListOfTheirOwn) {
    auto window = openWindow(QStringLiteral("https://upload.example/"), QStringLiteral("https://upload.example/"));
    window->setEarlierRefusals({});
    EXPECT_EQ(testing_support::openEarlierRefusals(*window), nullptr);

    const QList<browser::EarlierRefusal> refusals = {
        {QStringLiteral("2001/05/03 12:34 JST"), QStringLiteral("JA1DAA"), QStringLiteral("20m"), QStringLiteral("FT2"),
         QStringLiteral("Bad Mode: FT2"), QStringLiteral("2026/12/20")},
        {QStringLiteral("2001/05/04 09:00 JST"), QStringLiteral("JA1EAA/P"), QString(), QStringLiteral("CW"),
         QStringLiteral("Bad Band/Freq: 99M"), QStringLiteral("2026/12/19")}};
    window->setEarlierRefusals(refusals);
    const QLabel* line = testing_support::earlierRefusalsLine(*window);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("以前に受け付けられなかったQSO: 2件（")))
        << line->text().toStdString();
    QDialog* list = testing_support::openEarlierRefusals(*window);
    ASSERT_TRUE(list) << "the link opened no list";
    QList<QStringList> expected;
    for (const auto& r : refusals)
        expected.push_back({r.when, r.call, r.band, r.mode, r.reason, r.refusedOn});
    EXPECT_EQ(testing_support::listedRefusals(*list), expected);
    // A second click shows the same list again rather than another one.
    EXPECT_EQ(testing_support::openEarlierRefusals(*window), list);
    EXPECT_EQ(window->findChildren<QDialog*>().size(), 1);
}

TEST_F(UploadWindowTest, ClosingWhileThePostIsOnItsWayWaitsForItsAnswerUntilClosedAgain) {
    StandInService service(StandInService::htmlResponse(kAnswer), 3000);
    auto window = openWindow(service.address(), service.address());
    QSignalSpy answered(window.get(), &browser::UploadWindow::pageAnswered);
    QSignalSpy closed(window.get(), &browser::UploadWindow::closed);
    QTest::mouseClick(window->cmdUpload, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.requests().empty(); }, 20000));

    // The service may be taking the page: the window stays for its answer.
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(window->replySummary()->toPlainText().contains(QStringLiteral("もう一度閉じると")));
    // The second close calls the post off: posted, and what became of it is unknown.
    window->close();
    ASSERT_EQ(answered.count(), 1);
    EXPECT_EQ(answered.at(0).at(0).toInt(), 1);
    EXPECT_EQ(answered.at(0).at(1).value<reply::UploadOutcome>().kind, reply::UploadOutcome::Kind::Unanswered);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).value<reply::UploadOutcome>().kind, reply::UploadOutcome::Kind::Unanswered);
    const QString strip = window->replySummary()->toPlainText();
    QTest::qWait(3500); // the answer would come now: nothing hears it
    EXPECT_EQ(window->replySummary()->toPlainText(), strip);
    EXPECT_EQ(answered.count(), 1);
}

// A run of several pages, as the main window drives it.
using Kind = reply::UploadOutcome::Kind;
using testing_support::CloseDuring;
using testing_support::kThreePages;
using MainWindow = testing_support::MainWindowStandIn<frmUpload>;
using Page = testing_support::RunPage;

// Opens the window on page 1 of a run of pages.size() pages.
std::unique_ptr<frmUpload> openRun(const QString& pagePath, const QString& address, const std::vector<Page>& pages,
                                   std::chrono::milliseconds interval) {
    testing_support::writeUploadPage(pagePath, address, pages[0].first, pages[0].count);
    auto window = std::make_unique<frmUpload>(pagePath, address);
    window->show();
    window->openPage(pagePath);
    window->setPaging(static_cast<int>(pages.size()), interval);
    return window;
}

TEST_F(UploadWindowTest, ARunPostsEachPageAsWrittenAfterOnePressKeepingTheInterval) {
    demo::ServiceModel model;
    StandInService service(model.responder());
    constexpr auto kInterval = std::chrono::milliseconds(1200);
    auto window = openRun(pagePath(), service.address(), kThreePages, kInterval);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("eQSLアップロード（1/3ページ）"));
    EXPECT_EQ(window->lblRecords->text(), QStringLiteral("2件"));
    MainWindow main(*window, pagePath(), service.address(), kThreePages);

    QTest::mouseClick(window->cmdUpload, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.answers.size() >= 3; }, 30000)) << "the run did not end";
    QTest::qWait(300); // nothing more is posted
    testing_support::expectThreePagesPostedInTurn(service, main, kInterval);
    // Each page was read and deleted as it was asked for, and then waited out the interval.
    EXPECT_EQ(main.fileLeftAfterAsking, (std::vector<bool>{false, false}));
    ASSERT_EQ(main.askedTitles.size(), 2u);
    for (int page : {2, 3}) {
        // What is left of the interval when the page is asked for depends on how long its post took.
        const QRegularExpression waiting(
            QStringLiteral("^eQSLアップロード（%1/3ページ、あと[12]秒で送信）$").arg(page));
        EXPECT_TRUE(waiting.match(main.askedTitles[page - 2]).hasMatch()) << main.askedTitles[page - 2].toStdString();
    }
    EXPECT_EQ(model.held("JA1ZZZ").size(), 4u);

    window->close();
    ASSERT_EQ(main.closes.size(), 1u);
    EXPECT_EQ(main.closes[0].summary.added, 1) << "closed() carries the last page's outcome";
    EXPECT_FALSE(QFile::exists(pagePath()));
}

class ClosingTheRunTest : public UploadWindowTest, public ::testing::WithParamInterface<CloseDuring> {};

TEST_P(ClosingTheRunTest, StopsAfterThePageUnderWay) {
    demo::ServiceModel model;
    StandInService service(model.responder());
    const CloseDuring when = GetParam();
    const auto interval = std::chrono::milliseconds(when == CloseDuring::WaitBeforePageTwo ? 10000 : 0);
    auto window = openRun(pagePath(), service.address(), kThreePages, interval);
    MainWindow main(*window, pagePath(), service.address(), kThreePages);
    testing_support::expectTheCloseStopsAfterThePageUnderWay(
        when, *window, main, service, pagePath(), [&] { QTest::mouseClick(window->cmdUpload, Qt::LeftButton); });
}

INSTANTIATE_TEST_SUITE_P(Closes, ClosingTheRunTest,
                         ::testing::Values(CloseDuring::PageTwoOnce, CloseDuring::PageTwoTwice,
                                           CloseDuring::WaitBeforePageTwo),
                         [](const auto& info) { return testing_support::closeDuringName(info.param); });

// Only the next page of the run is posted, and only a page with a form to post; anything else is
// answered as not posted. The file is deleted whatever was asked: it holds the password.
TEST_F(UploadWindowTest, PostsNothingButTheNextPageOfTheRun) {
    demo::ServiceModel model;
    StandInService service(model.responder());
    auto window = openRun(pagePath(), service.address(), {{0, 2}, {2, 1}, {3, 1}}, std::chrono::milliseconds(0));
    std::vector<std::pair<int, Kind>> heard;
    QObject::connect(window.get(), &browser::UploadWindow::pageAnswered, window.get(),
                     [&](int page, const reply::UploadOutcome& outcome) { heard.emplace_back(page, outcome.kind); });

    testing_support::writeUploadPage(pagePath(), service.address(), 2, 1);
    window->postNextPage(2); // before the user posted page 1
    EXPECT_FALSE(QFile::exists(pagePath()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 1; }, 5000));
    QTest::mouseClick(window->cmdUpload, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 2; }, 20000));
    window->postNextPage(4); // beyond the run
    window->postNextPage(1); // already posted
    QFile notAPage(pagePath());
    ASSERT_TRUE(notAPage.open(QIODevice::WriteOnly));
    notAPage.write("<HTML>no form here</HTML>");
    notAPage.close();
    window->postNextPage(2); // the next page, but its file holds no form
    EXPECT_FALSE(QFile::exists(pagePath()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 5; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(heard, (std::vector<std::pair<int, Kind>>{{2, Kind::NotPosted},
                                                        {1, Kind::Answered},
                                                        {4, Kind::NotPosted},
                                                        {1, Kind::NotPosted},
                                                        {2, Kind::NotPosted}}));
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(window->replySummary()->toPlainText(),
              QStringLiteral("2/3ページ目を送れません（ページのファイルを読めません）。"));
}

} // namespace
