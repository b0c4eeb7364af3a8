// SPDX-License-Identifier: GPL-3.0-or-later
// Execute against the account's sent record, with an upload window that stands in for the real
// one: the test sees each page the main window writes and answers it as the service would.

#include "mainwin/frmstartftp.h"

#include "browser/upload_window_interface.h"
#include "main_window_fixture.h"
#include "mainwin/module1.h"
#include "message_box_watcher.h"
#include "modal_presser.h"
#include "platform/codepage.h"
#include "reply/reply_reader.h"
#include "reply/sent_page.h"

#include <QApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace {

using namespace std::chrono_literals;
using testing_support::MessageBoxWatcher;
using testing_support::ModalPresser;

// Records what the main window asks of the window, and the page file at each of its asks.
class StubWindow : public browser::UploadWindow {
public:
    explicit StubWindow(QString pageFile) : m_pageFile(std::move(pageFile)) { pages.push_back(page()); }
    void setPaging(int pageCount, std::chrono::milliseconds minimumInterval) override {
        UploadWindow::setPaging(pageCount, minimumInterval);
    }
    void postNextPage(int pageNumber) override {
        posted.push_back(pageNumber);
        pages.push_back(page());
    }
    void setEarlierRefusals(const QList<browser::EarlierRefusal>& list) override { refusals = list; }
    reply::SentPage page() const {
        QFile file(m_pageFile);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return reply::readSentPage(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))
            .value_or(reply::SentPage{});
    }

    std::vector<int> posted;
    std::vector<reply::SentPage> pages; // page 1, then one for each post asked
    QList<browser::EarlierRefusal> refusals;

private:
    QString m_pageFile;
};

// The service's answer to page: every QSO added but those the extra lines speak of.
reply::UploadOutcome answer(const reply::SentPage& page, int added, const std::u16string& lines = {}) {
    const std::u16string text = u"<!-- Reply from eQSL.cc ADIF upload -->\r\nResult: " +
                                std::u16string(QString::number(added).toStdU16String()) + u" out of " +
                                QString::number(page.qsos.size()).toStdU16String() + u" records added<BR>\r\n" + lines;
    reply::UploadOutcome outcome;
    outcome.kind = reply::UploadOutcome::Kind::Answered;
    outcome.summary = reply::readReply(text, page);
    return outcome;
}

// QSO n of a log: its own call sign, on 2001/05/03 12:34 JST (20010503 0334 UTC) or a year later.
std::string qso(int n, bool later = false, const std::string& mode = "CW") {
    return exportLine(n, mode, mode == "FT2" ? "14.074" : "7.025", later ? "2002/05/03" : "2001/05/03");
}

std::string qsos(int first, int count, bool later = false) {
    std::string text;
    for (int n = first; n < first + count; ++n) {
        text += qso(n, later);
    }
    return text;
}

class PagedRunTest : public MainWindowFixture {
protected:
    void SetUp() override {
        m_module = std::make_unique<Module1>();
        m_module->anotherInstanceRunning = [] { return false; };
        m_module->hangUpDialup = [] {};
        m_module->preloadUploadWindow = [] {};
        m_module->postInterval = 1ms;
        m_module->openUploadWindow = [this](const QString& page, const QString&,
                                            const QString&) -> platform::Result<browser::UploadWindow*> {
            ++opened;
            window = new StubWindow(page);
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->show();
            return window.data();
        };
        QDir().mkpath(settingsFolder());
        std::ofstream(inSettings("Ortolan.ini").toStdString(), std::ios::binary)
            << inHome("export.csv").toStdString() << "\r\n 0 \r\nJA1TST\r\npass\r\n";
        main = m_module->Main();
        ASSERT_NE(main, nullptr);
    }
    QString recordPath() const { return inSettings("sent-JA1TST.txt"); }
    void writeExport(const std::string& bytes) {
        std::ofstream(inHome("export.csv").toStdString(), std::ios::binary) << bytes;
    }
    void execute() { QTest::mouseClick(main->cmdOK, Qt::LeftButton); }
    void close(const reply::UploadOutcome& last) {
        emit window->closed(last);
        window->close();
        QApplication::processEvents();
    }
    // Answers every page with all its QSOs added, as they come, and closes the window.
    void answerAll() {
        for (std::size_t k = 0; k < window->pages.size(); ++k) {
            emit window->pageAnswered(static_cast<int>(k + 1),
                                      answer(window->pages[k], static_cast<int>(window->pages[k].qsos.size())));
        }
        close(answer(window->pages.back(), static_cast<int>(window->pages.back().qsos.size())));
    }
    static std::set<std::u16string> calls(const StubWindow& w) {
        std::set<std::u16string> all;
        for (const auto& page : w.pages) {
            for (const auto& q : page.qsos) {
                EXPECT_TRUE(all.insert(q.call).second) << "sent twice";
            }
        }
        return all;
    }

    frmstartftp* main = nullptr;
    QPointer<StubWindow> window;
    int opened = 0;
};

TEST_F(PagedRunTest, ALongLogGoesInPagesOnceAndThenOnlyWhatIsNew) {
    writeExport(qsos(0, 4500));
    {
        ModalPresser press(QStringLiteral("ortolanFirstRun"), QStringLiteral("sendAll"));
        execute();
        EXPECT_EQ(press.caption, QStringLiteral("Ortolan"));
        // The order on screen is the platform's, by the buttons' roles.
        QStringList expected{QStringLiteral("すべて送る"), QStringLiteral("日付より前は送信済みにする"),
                             QStringLiteral("キャンセル")};
        expected.sort();
        press.buttons.sort();
        EXPECT_EQ(press.buttons, expected);
        EXPECT_TRUE(press.text.contains(QStringLiteral("4,500件")));
    }
    ASSERT_TRUE(window);
    EXPECT_EQ(window->pageCount(), 3);
    EXPECT_EQ(window->minimumInterval(), 1ms);
    // Each page goes only once the one before it has been answered.
    EXPECT_TRUE(window->posted.empty());
    emit window->pageAnswered(1, answer(window->pages[0], 2000));
    EXPECT_EQ(window->posted, std::vector<int>{2});
    emit window->pageAnswered(2, answer(window->pages[1], 2000));
    EXPECT_EQ(window->posted, (std::vector<int>{2, 3}));
    emit window->pageAnswered(3, answer(window->pages[2], 500));
    EXPECT_EQ(window->posted, (std::vector<int>{2, 3}));
    ASSERT_EQ(window->pages.size(), 3u);
    EXPECT_EQ(window->pages[0].qsos.size(), 2000u);
    EXPECT_EQ(window->pages[1].qsos.size(), 2000u);
    EXPECT_EQ(window->pages[2].qsos.size(), 500u);
    EXPECT_EQ(calls(*window).size(), 4500u);
    close(answer(window->pages[2], 500));
    EXPECT_TRUE(main->ip_status->text().contains(QStringLiteral("今回4,500件送信")));

    // The same export again: nothing goes, and no page is written.
    execute();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(main->ip_status->text(),
              QStringLiteral("新しいQSOはありません（ログの4,500件はすべてeQSLにあります）。"));
    // Longer than the box holds in its own size, so shown smaller, but whole.
    EXPECT_LT(main->ip_status->fontMetrics().horizontalAdvance(main->ip_status->text()),
              main->ip_status->contentsRect().width());

    // Five more QSOs: one page of exactly those, without a question (the account has a record).
    writeExport(qsos(0, 4500) + qsos(4500, 5));
    execute();
    ASSERT_EQ(opened, 2);
    EXPECT_EQ(window->pageCount(), 1);
    std::set<std::u16string> five;
    for (const auto& q : window->page().qsos) {
        five.insert(q.call);
    }
    EXPECT_EQ(five.size(), 5u);
    EXPECT_EQ(window->page().qsos.size(), 5u);
    answerAll();
    EXPECT_TRUE(main->ip_status->text().contains(QStringLiteral("今回5件送信、4,500件はeQSLに登録済み")));
}

TEST_F(PagedRunTest, DuplicatesAreHeldTheRefusedIsKeptAndAnErrorRecordsNothing) {
    writeExport(qso(0) + qso(1) + qso(2) + qso(3, false, "FT2"));
    // An Error: nothing of the page is recorded, so all four go again.
    execute();
    ASSERT_TRUE(window);
    const auto page = window->page();
    ASSERT_EQ(page.qsos.size(), 4u);
    const auto error = answer(page, 0, u"Error: No match on eQSL_User/eQSL_Pswd<BR>\r\n");
    emit window->pageAnswered(1, error);
    close(error);
    EXPECT_FALSE(QFile::exists(recordPath()));

    execute();
    ASSERT_EQ(opened, 2);
    ASSERT_EQ(window->page().qsos.size(), 4u);
    const auto reply = answer(window->page(), 1,
                              u"Warning: Y=2001 M=05 D=03 JA1BAA 40M CW Bad record: Duplicate<BR>\r\n"
                              u"Warning: Y=2001 M=05 D=03 JA1CAA 40M CW Bad record: Duplicate<BR>\r\n"
                              u"Warning: Y=2001 M=05 D=03 JA1DAA 20M FT2 Bad Mode: FT2<BR>\r\n");
    emit window->pageAnswered(1, reply);
    close(reply);
    QFile file(recordPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_EQ(text.count("\tduplicate"), 2);
    EXPECT_TRUE(text.contains("JA1DAA\t20010503\t0334\t20m\tFT2\t"));
    EXPECT_TRUE(text.contains("\trefused\tBad Mode: FT2"));

    // The refused QSO is not sent again while its values stay, and the status says so.
    execute();
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(main->ip_status->text().startsWith(QStringLiteral("新しいQSOはありません")));
    EXPECT_TRUE(main->ip_status->text().contains(QStringLiteral("以前受け付けられなかった1件")));

    // With a new QSO the window opens, and is told which QSO is left out and why.
    writeExport(qso(0) + qso(1) + qso(2) + qso(3, false, "FT2") + qso(4));
    execute();
    ASSERT_EQ(opened, 3);
    EXPECT_EQ(window->page().qsos.size(), 1u);
    const browser::EarlierRefusal refused{.when = QStringLiteral("2001/05/03 12:34 JST"),
                                          .call = QStringLiteral("JA1DAA"),
                                          .band = QStringLiteral("20m"),
                                          .mode = QStringLiteral("FT2"),
                                          .reason = QStringLiteral("Bad Mode: FT2"),
                                          .refusedOn =
                                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy/MM/dd"))};
    EXPECT_EQ(window->refusals, QList<browser::EarlierRefusal>{refused});
}

// After an Error the next page would fare no better (a wrong password, eQSL down): the run stops.
TEST_F(PagedRunTest, AnErrorEndsARunOfManyPages) {
    writeExport(qsos(0, 4500));
    {
        ModalPresser press(QStringLiteral("ortolanFirstRun"), QStringLiteral("sendAll"));
        execute();
    }
    ASSERT_TRUE(window);
    const auto error = answer(window->pages[0], 0, u"Error: No match on eQSL_User/eQSL_Pswd<BR>\r\n");
    emit window->pageAnswered(1, error);
    EXPECT_TRUE(window->posted.empty());
    close(error);
    EXPECT_FALSE(QFile::exists(recordPath()));
    EXPECT_TRUE(main->ip_status->text().contains(QStringLiteral("今回2,000件送信")));
}

TEST_F(PagedRunTest, TheQsosBeforeAChosenDateAreRecordedWithoutBeingSent) {
    writeExport(qsos(0, 1500) + qsos(1500, 1000, true));
    {
        ModalPresser date(QStringLiteral("ortolanDate"), QStringLiteral("ok"), [](QWidget* dialog) {
            dialog->findChild<QDateEdit*>(QStringLiteral("beforeDate"))->setDate(QDate(2002, 1, 1));
        });
        ModalPresser press(QStringLiteral("ortolanFirstRun"), QStringLiteral("heldBefore"));
        execute();
        EXPECT_TRUE(date.seen);
    }
    ASSERT_TRUE(window);
    EXPECT_EQ(window->pageCount(), 1);
    EXPECT_EQ(window->page().qsos.size(), 1000u);
    for (const auto& q : window->page().qsos) {
        EXPECT_EQ(q.date, u"20020503");
    }
    // Recorded at once, before anything is posted.
    QFile file(recordPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count("\tduplicate"), 1500);
}

TEST_F(PagedRunTest, CancelSendsNothingAndKeepsNoRecord) {
    writeExport(qsos(0, 2001));
    ModalPresser press(QStringLiteral("ortolanFirstRun"), QStringLiteral("cancel"));
    execute();
    EXPECT_TRUE(press.seen);
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(QFile::exists(recordPath()));
    EXPECT_TRUE(main->cmdOK->isEnabled());
}

TEST_F(PagedRunTest, AnUnreadableRecordIsToldSetAsideAndTheLogGoesWhole) {
    writeExport(qsos(0, 3));
    std::ofstream(recordPath().toStdString(), std::ios::binary) << "not a record\n";
    MessageBoxWatcher boxes;
    execute();
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().front().contains(QStringLiteral("sent-JA1TST.txt")));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->page().qsos.size(), 3u);
    const auto aside = QDir(settingsFolder()).entryList({QStringLiteral("sent-JA1TST.txt.*.unreadable")});
    EXPECT_EQ(aside.size(), 1);
}

} // namespace
