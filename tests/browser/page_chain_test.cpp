// SPDX-License-Identifier: GPL-3.0-or-later
// A run of several pages through the window and the stand-in service: the user posts page 1, the
// window posts each further page when asked, as the main window asks once it has written it.

#include "browser_fixture.h"
#include "page_run_cases.h"

#include "browser/page_post.h"
#include "browser/web_browser.h"
#include "platform/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTest>
#include <chrono>
#include <functional>
#include <vector>

using namespace testing_support;
using namespace std::chrono_literals;
using Kind = reply::UploadOutcome::Kind;

namespace {

void press(frmBrowser& window) {
    const auto centre = elementCentre(window.brwWebBrowser, QStringLiteral("input[type=submit]"));
    ASSERT_TRUE(centre) << "the page has no button";
    clickInView(window.brwWebBrowser, *centre);
}

using MainWindow = MainWindowStandIn<frmBrowser>;
using Page = RunPage;

} // namespace

TEST_F(BrowserTest, PostsEachPageAsWrittenAfterOnePressKeepingTheInterval) {
    demo::ServiceModel model;
    StandInService service(model.responder());
    constexpr auto kInterval = 1500ms;
    writeUploadPage(pagePath(), service.address(), kThreePages[0].first, kThreePages[0].count);
    auto window = openWindow(service.address(), pagePath());
    window->setPaging(3, kInterval);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("eQSLアップロード（1/3ページ）"));
    MainWindow main(*window, pagePath(), service.address(), kThreePages);

    press(*window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.answers.size() >= 3; }, 30000)) << "the run did not end";
    QTest::qWait(300); // nothing more is posted
    expectThreePagesPostedInTurn(service, main, kInterval);
    for (const auto& post : service.requests()) {
        EXPECT_EQ(post.header("content-type"), browser::kFormContentType);
    }
    EXPECT_EQ(model.held("JA1ZZZ").size(), 4u);

    window->close();
    ASSERT_EQ(main.closes.size(), 1u);
    EXPECT_EQ(main.closes[0].summary.added, 1) << "closed() carries the last page's outcome";
    EXPECT_FALSE(QFile::exists(pagePath()));
}

// The strip's sum counts what every page's reply told, and the pages that registered nothing: an
// Error line, an HTTP error. Each page's outcome reaches the main window as it came.
TEST_F(BrowserTest, TheStripSumsDuplicatesRefusalsAndPagesRegisteringNothing) {
    demo::ServiceModel model;
    StandInService service(model.responder());
    model.refuseMode("FT8"); // KH0/JE3KYV, of page 2
    const std::vector<Page> pages = {{0, 2}, {0, 3}, {3, 1}, {3, 1}};
    writeUploadPage(pagePath(), service.address(), pages[0].first, pages[0].count);
    auto window = openWindow(service.address(), pagePath());
    window->setPaging(4, 0ms);
    MainWindow main(*window, pagePath(), service.address(), pages);
    main.beforeNextPage = [&](int page) {
        if (page == 3) model.answerError("Processor Overload");
        if (page == 4) model.answerHttpStatus(503);
    };

    press(*window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.answers.size() >= 4; }, 30000)) << "the run did not end";
    ASSERT_EQ(main.answers[1].outcome.kind, Kind::Answered);
    EXPECT_EQ(main.answers[1].outcome.summary.duplicates, 2);
    EXPECT_EQ(main.answers[1].outcome.summary.refused, 1);
    EXPECT_TRUE(main.answers[2].outcome.summary.registeredNothing());
    EXPECT_EQ(main.answers[3].outcome.kind, Kind::Failed);
    EXPECT_EQ(main.answers[3].outcome.httpStatus, 503);
    EXPECT_TRUE(main.answers[3].strip.endsWith(
        QStringLiteral("合計（4/4ページ）：登録2件、重複2件、拒否1件、登録されなかったページ2")))
        << main.answers[3].strip.toStdString();
}

// A window that cannot post pages by itself (the base class's defaults): one page, no wait, and
// each page asked for is answered as not posted, from the event loop rather than inside the call.
TEST_F(BrowserTest, TheDefaultWindowAnswersEveryAskedPageAsNotPosted) {
    browser::UploadWindow window;
    EXPECT_EQ(window.pageCount(), 1);
    window.setPaging(0, -5ms);
    EXPECT_EQ(window.pageCount(), 1);
    EXPECT_EQ(window.minimumInterval(), 0ms);
    std::vector<std::pair<int, Kind>> heard;
    QObject::connect(&window, &browser::UploadWindow::pageAnswered, &window,
                     [&](int page, const reply::UploadOutcome& outcome) { heard.emplace_back(page, outcome.kind); });
    window.postNextPage(2);
    EXPECT_TRUE(heard.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); }, 5000));
    EXPECT_EQ(heard, (std::vector<std::pair<int, Kind>>{{2, Kind::NotPosted}}));
}

// The window's own post of a page is the one the page's button makes, byte for byte: the program's
// page (the password's characters that HTML escapes, Japanese, an IBM extension character), and a
// page made by hand with each kind of line break and every byte a form encodes in its own way.
class SamePostTest : public BrowserTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SamePostTest, TheWindowPostsThePageAsItsButtonDoes) {
    demo::ServiceModel model;
    StandInService service(model.responder());
    const bool byHand = GetParam();
    auto write = [&] {
        if (!byHand) return writeUploadPage(pagePath(), service.address());
        const auto text = platform::encodeWindows31J(
            u"<HTML><BODY><FORM METHOD=POST ACTION=\"" + service.address().toStdU16String() +
            u"\"><INPUT TYPE=HIDDEN NAME=\"ADIFData\" VALUE=\"a\r\nb\nc\rd ~*-._!'()%+=&amp;&lt;&gt;&quot;"
            u"\t全角\uff5e\"><INPUT TYPE=SUBMIT VALUE=\"送る\"></FORM></BODY></HTML>");
        ASSERT_TRUE(text);
        QDir().mkpath(QFileInfo(pagePath()).absolutePath());
        QFile file(pagePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(*text));
    };
    write();
    auto window = openWindow(service.address(), pagePath());
    window->setPaging(2, 0ms);
    QObject::connect(window.get(), &browser::UploadWindow::pageAnswered, window.get(), [&](int page) {
        if (page != 1) return;
        write();
        window->postNextPage(2);
    });

    press(*window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.requests().size() >= 2; }, 30000));
    const auto& byButton = service.requests()[0];
    const auto& byWindow = service.requests()[1];
    EXPECT_EQ(byWindow.method, byButton.method);
    EXPECT_EQ(byWindow.path, byButton.path);
    EXPECT_EQ(byWindow.header("content-type"), byButton.header("content-type"));
    EXPECT_EQ(byWindow.body, byButton.body);
    if (!byHand) {
        EXPECT_EQ(formField(byWindow.body, "ADIFData"), testData(QStringLiteral("browser/upload.adi")));
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, SamePostTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "MadeByHand" : "TheProgramsPage"; });

class ClosingTheRunTest : public BrowserTest, public ::testing::WithParamInterface<CloseDuring> {};

TEST_P(ClosingTheRunTest, StopsAfterThePageUnderWay) {
    demo::ServiceModel model;
    StandInService service(model.responder());
    const CloseDuring when = GetParam();
    writeUploadPage(pagePath(), service.address(), kThreePages[0].first, kThreePages[0].count);
    auto window = openWindow(service.address(), pagePath());
    window->setPaging(3, when == CloseDuring::WaitBeforePageTwo ? 10s : 0ms);
    MainWindow main(*window, pagePath(), service.address(), kThreePages);
    expectTheCloseStopsAfterThePageUnderWay(when, *window, main, service, pagePath(), [&] { press(*window); });
}

INSTANTIATE_TEST_SUITE_P(Closes, ClosingTheRunTest,
                         ::testing::Values(CloseDuring::PageTwoOnce, CloseDuring::PageTwoTwice,
                                           CloseDuring::WaitBeforePageTwo),
                         [](const auto& info) { return closeDuringName(info.param); });

// Only the next page of the run is posted; anything else is answered at once as not posted.
TEST_F(BrowserTest, PostsNothingButTheNextPageOfTheRun) {
    demo::ServiceModel model;
    StandInService service(model.responder());
    writeUploadPage(pagePath(), service.address(), 0, 2);
    auto window = openWindow(service.address(), pagePath());
    window->setPaging(2, 0ms);
    std::vector<std::pair<int, Kind>> heard;
    QObject::connect(window.get(), &browser::UploadWindow::pageAnswered, window.get(),
                     [&](int page, const reply::UploadOutcome& outcome) { heard.emplace_back(page, outcome.kind); });

    window->postNextPage(2); // before the user posted page 1
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 1; }, 5000));
    press(*window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 2; }, 20000));
    window->postNextPage(3); // beyond the run
    window->postNextPage(1); // already posted
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 4; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(heard, (std::vector<std::pair<int, Kind>>{
                         {2, Kind::NotPosted}, {1, Kind::Answered}, {3, Kind::NotPosted}, {1, Kind::NotPosted}}));
    EXPECT_EQ(service.requests().size(), 1u);
    // Page 2 was never asked for in page 1's answer: the run ended there, and the window says so.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("eQSLアップロード（1/2ページで終了）"));
    const QString strip = window->replySummary()->toPlainText();
    EXPECT_TRUE(strip.contains(QStringLiteral("\n残りの1ページは送りません。\n合計（1/2ページ）：")))
        << strip.toStdString();
}
