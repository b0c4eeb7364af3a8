// SPDX-License-Identifier: GPL-3.0-or-later
// What the windows' tests cannot wait for: a close that waits for the page under way gives up
// after its bound, answers the page as unanswered and ends the run.

#include "browser/page_run.h"

#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <chrono>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Kind = reply::UploadOutcome::Kind;

// A window that posts nothing itself: it only tells its run of each close, as both windows do.
class BareWindow : public browser::UploadWindow {
public:
    explicit BareWindow(std::chrono::milliseconds closingWait) {
        run.emplace(*this, strip,
                    browser::PageRun::Hooks{.postDue = [](int) {},
                                            .connecting = [] { return false; },
                                            .cancelPost = [this] { ++cancelled; }},
                    closingWait);
    }
    QPlainTextEdit strip;
    std::optional<browser::PageRun> run;
    int cancelled = 0;
    std::vector<reply::UploadOutcome> closes;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (run->closeWaits()) {
            event->ignore();
            return;
        }
        if (run->end()) closes.push_back(run->outcome());
        event->accept();
    }
};

TEST(PageRunTest, AClosesWaitForThePageUnderWayEndsAtItsBound) {
    BareWindow window(300ms);
    window.setPaging(3, 0ms);
    window.show();
    std::vector<std::pair<int, Kind>> heard;
    QObject::connect(&window, &browser::UploadWindow::pageAnswered, &window,
                     [&](int page, const reply::UploadOutcome& outcome) { heard.emplace_back(page, outcome.kind); });
    window.run->started(1);

    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("eQSLアップロード（1/3ページの結果を待って閉じます）"));
    EXPECT_TRUE(window.strip.toPlainText().endsWith(browser::closingWaitText()));
    // Asked for meanwhile, the next page is neither posted nor answered: the close ends the run.
    window.run->ask(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000)) << "the wait did not end";
    EXPECT_EQ(heard, (std::vector<std::pair<int, Kind>>{{1, Kind::Unanswered}}));
    EXPECT_EQ(window.cancelled, 1);
    ASSERT_EQ(window.closes.size(), 1u);
    EXPECT_EQ(window.closes[0].kind, Kind::Unanswered);
}

} // namespace
