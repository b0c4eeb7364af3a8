// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A run of several pages as each system's upload window takes it, for the tests of both windows:
// the user posts page 1; the main window, on each page's answer, writes the next page into the same
// file and asks for it, and the window posts it itself. The windows differ in how they post and
// show; what a run does with them is checked here once.

#include "browser/upload_window_interface.h"
#include "demo/stand_in_service.h"
#include "reply/reply_reader.h"
#include "upload_page_fixture.h"

#include <QFile>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace testing_support {

// A page of the run: which of the export's QSOs it holds.
struct RunPage {
    std::size_t first;
    std::size_t count;
};
inline const std::vector<RunPage> kThreePages = {{0, 2}, {2, 1}, {3, 1}};

// What the main window does with the window: on each posted page's answer it writes the next page
// into the same file and asks for it (a page that was not posted ends the chain); it hears every
// answer and the close.
template <class Window> struct MainWindowStandIn {
    using Kind = reply::UploadOutcome::Kind;
    struct Heard {
        int page;
        reply::UploadOutcome outcome;
        QString title;
        QString strip;
    };
    std::vector<Heard> answers;
    std::vector<reply::UploadOutcome> closes;
    // The title right after each page was asked for, and whether its file was still there.
    std::vector<QString> askedTitles;
    std::vector<bool> fileLeftAfterAsking;
    std::function<void(int)> beforeNextPage = [](int) {};

    MainWindowStandIn(Window& window, const QString& pagePath, const QString& action,
                      const std::vector<RunPage>& pages) {
        QObject::connect(
            &window, &browser::UploadWindow::pageAnswered, &window,
            [this, &window, pagePath, action, pages](int page, const reply::UploadOutcome& outcome) {
                answers.push_back({page, outcome, window.windowTitle(), window.replySummary()->toPlainText()});
                if (outcome.kind == Kind::NotPosted || page >= static_cast<int>(pages.size())) return;
                beforeNextPage(page + 1);
                writeUploadPage(pagePath, action, pages[page].first, pages[page].count);
                window.postNextPage(page + 1);
                askedTitles.push_back(window.windowTitle());
                fileLeftAfterAsking.push_back(QFile::exists(pagePath));
            });
        QObject::connect(&window, &browser::UploadWindow::closed, &window,
                         [this](const reply::UploadOutcome& outcome) { closes.push_back(outcome); });
    }
};

// The three pages of kThreePages, posted after one press: each as written, at least interval
// after the one before, each answer read against its own QSOs and told with the run's sum.
template <class Window>
void expectThreePagesPostedInTurn(const demo::StandInService& service, const MainWindowStandIn<Window>& main,
                                  std::chrono::milliseconds interval) {
    using Kind = reply::UploadOutcome::Kind;
    ASSERT_EQ(service.requests().size(), 3u);
    ASSERT_EQ(main.answers.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        const auto& post = service.requests()[i];
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(demo::formField(post.body, "ADIFData"), uploadAdif(kThreePages[i].first, kThreePages[i].count));
        if (i > 0) {
            // The post's start is a little before its first byte arrives, for each post alike.
            EXPECT_GE(post.received - service.requests()[i - 1].received, interval - std::chrono::milliseconds(100));
        }
        const auto& heard = main.answers[i];
        EXPECT_EQ(heard.page, static_cast<int>(i) + 1);
        ASSERT_EQ(heard.outcome.kind, Kind::Answered);
        EXPECT_EQ(heard.outcome.summary.added, static_cast<int>(kThreePages[i].count));
        // The reply names the QSOs of its own page.
        EXPECT_EQ(heard.outcome.summary.sent.size(), kThreePages[i].count);
        EXPECT_EQ(heard.title, QStringLiteral("eQSLアップロード（%1/3ページ）").arg(i + 1));
        EXPECT_TRUE(heard.strip.startsWith(QStringLiteral("【%1/3ページ】\n").arg(i + 1))) << heard.strip.toStdString();
    }
    EXPECT_TRUE(main.answers[1].strip.endsWith(QStringLiteral("合計（2/3ページ）：登録3件、重複0件、拒否0件")))
        << main.answers[1].strip.toStdString();
    EXPECT_TRUE(main.answers[2].strip.endsWith(QStringLiteral("合計（3/3ページ）：登録4件、重複0件、拒否0件")))
        << main.answers[2].strip.toStdString();
    EXPECT_TRUE(main.closes.empty());
}

// Closing stops the run after the page under way; what the main window was told stays told, and
// no page is left on the disk.
enum class CloseDuring { PageTwoOnce, PageTwoTwice, WaitBeforePageTwo };

inline const char* closeDuringName(CloseDuring when) {
    switch (when) {
    case CloseDuring::PageTwoOnce:
        return "DuringPageTwo";
    case CloseDuring::PageTwoTwice:
        return "TwiceDuringPageTwo";
    case CloseDuring::WaitBeforePageTwo:
        return "InTheWaitBeforePageTwo";
    }
    return "Unknown";
}

// The run of kThreePages, opened with a minimum interval of 10 s for WaitBeforePageTwo and none
// otherwise: press posts page 1, then the window is closed (twice for PageTwoTwice) while page 2's
// answer takes its time or while its post waits for the interval.
template <class Window>
void expectTheCloseStopsAfterThePageUnderWay(CloseDuring when, Window& window, MainWindowStandIn<Window>& main,
                                             demo::StandInService& service, const QString& pagePath,
                                             const std::function<void()>& press) {
    using Kind = reply::UploadOutcome::Kind;
    main.beforeNextPage = [delayed = &service](int page) {
        if (page == 2) delayed->setDelayMs(1500); // page 2's answer takes its time
    };
    press();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main.answers.empty(); }, 20000));
    if (when != CloseDuring::WaitBeforePageTwo) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.requests().size() >= 2; }, 20000));
    }
    window.close();
    if (when == CloseDuring::PageTwoTwice) window.close();

    switch (when) {
    case CloseDuring::PageTwoOnce:
        // The window waits in sight for page 2's answer, then closes.
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(main.closes.empty());
        EXPECT_EQ(window.windowTitle(),
                  QStringLiteral("eQSLに接続中。お待ち下さい・・・・（2/3ページの結果を待って閉じます）"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main.closes.empty(); }, 20000)) << "the window did not close";
        ASSERT_EQ(main.answers.size(), 2u);
        EXPECT_EQ(main.answers[1].outcome.kind, Kind::Answered);
        EXPECT_EQ(main.closes[0].kind, Kind::Answered);
        break;
    case CloseDuring::PageTwoTwice:
        // The second close stops waiting: page 2 was posted, and nothing is known of it. Page 3,
        // asked for on that answer while the window closes, gets no answer.
        ASSERT_EQ(main.answers.size(), 2u);
        EXPECT_EQ(main.answers[1].outcome.kind, Kind::Unanswered);
        ASSERT_EQ(main.closes.size(), 1u);
        EXPECT_EQ(main.closes[0].kind, Kind::Unanswered);
        break;
    case CloseDuring::WaitBeforePageTwo:
        // Page 2 was asked for and is not posted; closed() carries page 1's answer.
        ASSERT_EQ(main.answers.size(), 2u);
        EXPECT_EQ(main.answers[1].page, 2);
        EXPECT_EQ(main.answers[1].outcome.kind, Kind::NotPosted);
        ASSERT_EQ(main.closes.size(), 1u);
        EXPECT_EQ(main.closes[0].kind, Kind::Answered);
        break;
    }
    EXPECT_EQ(main.answers[0].outcome.kind, Kind::Answered);
    // Page 3 was written on page 2's answer (when the close waited for it), and went at the close.
    EXPECT_FALSE(QFile::exists(pagePath)) << "a page (and the password) stayed on disk";
    QTest::qWait(2000);
    EXPECT_EQ(service.requests().size(), when == CloseDuring::WaitBeforePageTwo ? 1u : 2u) << "page 3 was posted";
    EXPECT_EQ(main.closes.size(), 1u);
}

} // namespace testing_support
