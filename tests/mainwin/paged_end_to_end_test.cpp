// SPDX-License-Identifier: GPL-3.0-or-later
// Runs over a grown log end to end: the main window's Execute, the upload window from its plugin
// with the real engine, one press of the page's button, and a model of the service on 127.0.0.1
// that keeps what each account has sent. What eQSL holds afterwards is the model's to tell.

#include "browser/upload_window_interface.h"
#include "demo/page_driver.h"
#include "demo/stand_in_service.h"
#include "mainwin/frmstartftp.h"
#include "main_window_fixture.h"
#include "mainwin/module1.h"
#include "message_box_watcher.h"
#include "modal_presser.h"
#include "upload_window_lookup.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using demo::ServiceModel;
using demo::StandInService;

// QSO n: a call sign of its own on 2001/05/03 12:34 JST (20010503 0334 UTC), 40m, in mode.
std::string qso(int n, const std::string& mode = "CW") {
    return exportLine(n, mode, "7.025", "2001/05/03");
}

std::string qsos(int first, int count) {
    std::string text;
    for (int n = first; n < first + count; ++n) {
        text += qso(n);
    }
    return text;
}

class PagedEndToEndTest : public MainWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.listening());
        QDir().mkpath(settingsFolder());
        std::ofstream(inSettings("Ortolan.ini").toStdString(), std::ios::binary)
            << inHome("export.csv").toStdString() << "\r\n 0 \r\nJA1TST\r\npass\r\n";
        m_module = std::make_unique<Module1>();
        m_module->anotherInstanceRunning = [] { return false; };
        m_module->hangUpDialup = [] {};
        m_module->uploadAddress = service.address().toStdString();
        m_module->postInterval = 20ms;
        m_module->openUploadWindow = [this, open = m_module->openUploadWindow](
                                         const QString& page, const QString& upload, const QString& start) {
            auto opened = open(page, upload, start);
            if (opened) {
                ++windows;
                window = opened.value();
            }
            return opened;
        };
        main = m_module->Main();
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    }

    void writeExport(const std::string& bytes) {
        std::ofstream(inHome("export.csv").toStdString(), std::ios::binary) << bytes;
    }
    QByteArray record() const {
        QFile file(inSettings("sent-JA1TST.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The user's one press of アップロード開始, then every page's reply read and the window closed.
    void pressAndWait(std::size_t posts) {
        ASSERT_TRUE(window);
        auto* view = window->findChild<QWebEngineView*>(QStringLiteral("brwWebBrowser"));
        ASSERT_TRUE(view);
        QSignalSpy answered(window.data(), &browser::UploadWindow::pageAnswered);
        QSignalSpy loads(view, &QWebEngineView::loadFinished);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !loads.isEmpty(); }, 30000)) << "the upload page did not load";
        const auto button = demo::elementCentre(view, QStringLiteral("input[type=submit]"));
        ASSERT_TRUE(button);
        demo::clickInView(view, *button);
        ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<std::size_t>(answered.size()) == posts; }, 60000))
            << answered.size() << " pages answered";
        QTest::qWait(50); // no further post may follow
        EXPECT_EQ(service.requests().size() - m_postsBefore, posts);
        m_postsBefore = service.requests().size();
        window->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return main->isVisible(); }, 5000));
    }
    const std::set<ServiceModel::Qso>& held() const { return model.held("JA1TST"); }

    ServiceModel model;
    StandInService service{model.responder()};
    frmstartftp* main = nullptr;
    QPointer<browser::UploadWindow> window;
    int windows = 0;
    std::size_t m_postsBefore = 0;
};

TEST_F(PagedEndToEndTest, ALongLogGoesOnceInPagesThenNothingThenOnlyTheNewOnes) {
    writeExport(qsos(0, 4500));
    {
        testing_support::ModalPresser press(QStringLiteral("ortolanFirstRun"), QStringLiteral("sendAll"));
        QTest::mouseClick(main->cmdOK, Qt::LeftButton);
        EXPECT_TRUE(press.seen);
    }
    ASSERT_EQ(windows, 1);
    pressAndWait(3);
    // Every QSO once: the service holds each, and answered no duplicate.
    EXPECT_EQ(held().size(), 4500u);
    EXPECT_EQ(record().count("\tadded"), 4500);
    for (const auto& request : service.requests()) {
        const QByteArray adif = demo::formField(request.body, "ADIFData");
        EXPECT_LE(adif.count("<EOR>"), 2000);
    }

    testing_support::MessageBoxWatcher boxes;
    QTest::mouseClick(main->cmdOK, Qt::LeftButton);
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(main->ip_status->text(),
              QStringLiteral("新しいQSOはありません（ログの4,500件はすべてeQSLにあります）。"));

    writeExport(qsos(0, 4500) + qsos(4500, 5));
    QTest::mouseClick(main->cmdOK, Qt::LeftButton);
    ASSERT_EQ(windows, 2);
    pressAndWait(1);
    EXPECT_EQ(demo::formField(service.requests().back().body, "ADIFData").count("<EOR>"), 5);
    EXPECT_EQ(held().size(), 4505u);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
}

TEST_F(PagedEndToEndTest, DuplicatesAreHeldTheRefusedIsKeptAndAnErrorRecordsNothing) {
    // Two QSOs that reached the service before the record began.
    writeExport(qsos(0, 2));
    QTest::mouseClick(main->cmdOK, Qt::LeftButton);
    ASSERT_TRUE(window);
    EXPECT_EQ(testing_support::openEarlierRefusals(*window), nullptr) << "a list offered with nothing in it";
    pressAndWait(1);
    QFile::remove(inSettings("sent-JA1TST.txt"));

    // An Error: nothing of the page is recorded.
    model.answerError("No match on eQSL_User/eQSL_Pswd");
    writeExport(qsos(0, 3) + qso(3, "FT2"));
    QTest::mouseClick(main->cmdOK, Qt::LeftButton);
    pressAndWait(1);
    EXPECT_TRUE(record().isEmpty());

    model.answerError({});
    model.refuseMode("FT2");
    QTest::mouseClick(main->cmdOK, Qt::LeftButton);
    pressAndWait(1);
    const QByteArray text = record();
    EXPECT_EQ(text.count("\tduplicate"), 2);
    EXPECT_EQ(text.count("\tadded"), 1);
    EXPECT_EQ(text.count("\trefused\tBad Mode: FT2"), 1);

    // Nothing is new, and the refused QSO does not go again.
    const auto windowsBefore = windows;
    QTest::mouseClick(main->cmdOK, Qt::LeftButton);
    EXPECT_EQ(windows, windowsBefore);
    EXPECT_TRUE(main->ip_status->text().contains(QStringLiteral("以前受け付けられなかった1件")));
    // With no upload window to offer it, the main window shows their list itself.
    auto* shown = main->findChild<QDialog*>(QStringLiteral("earlierRefusalsList"));
    ASSERT_TRUE(shown) << "no list of the refused QSO";
    EXPECT_TRUE(shown->isVisible());
    ASSERT_EQ(testing_support::listedRefusals(*shown).size(), 1);
    EXPECT_EQ(testing_support::listedRefusals(*shown)[0][1], QStringLiteral("JA1DAA"));
    // Once more: the list is shown anew, not a second one beside it.
    QTest::mouseClick(main->cmdOK, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main->findChildren<QDialog*>(QStringLiteral("earlierRefusalsList")).size(), 1);

    // A new QSO goes, and the window offers the list of the one it leaves out, and why.
    writeExport(qsos(0, 3) + qso(3, "FT2") + qso(4));
    QTest::mouseClick(main->cmdOK, Qt::LeftButton);
    ASSERT_EQ(windows, windowsBefore + 1);
    const QLabel* line = testing_support::earlierRefusalsLine(*window);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("以前に受け付けられなかったQSO: 1件（")))
        << line->text().toStdString();
    QDialog* list = testing_support::openEarlierRefusals(*window);
    ASSERT_TRUE(list) << "the link opened no list";
    EXPECT_TRUE(list->isVisible());
    const QString today = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy/MM/dd"));
    EXPECT_EQ(
        testing_support::listedRefusals(*list),
        (QList<QStringList>{{QStringLiteral("2001/05/03 12:34 JST"), QStringLiteral("JA1DAA"), QStringLiteral("40m"),
                             QStringLiteral("FT2"), QStringLiteral("Bad Mode: FT2"), today}}));
    pressAndWait(1);
    EXPECT_EQ(demo::formField(service.requests().back().body, "ADIFData").count("<EOR>"), 1);
}

} // namespace
