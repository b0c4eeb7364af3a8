// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven as a user would: real windows, real message boxes, real files in a
// temporary folder of the test's own.

#include "mainwin/frmstartftp.h"

#include "browser/upload_window_interface.h"
#include "mainwin/cls_progress_bar.h"
#include "main_window_fixture.h"
#include "mainwin/module1.h"
#include "mainwin/picture_box.h"
#include "message_box_watcher.h"
#include "platform/codepage.h"
#include "platform/protect.h"
#include "settings/frmsetteiftp.h"
#include "ui/layout.h"
#include "upload_window_lookup.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::MessageBoxWatcher;
using testing_support::shownUploadWindow;

const QString kGenerating = QStringLiteral("データ生成中。お待ち下さい・・・");
const QString kGenerated = QStringLiteral("データ生成は正常に終了しました。");

// Ten ASCII blanks, 今日は and a full-width blank, today in the system's short form, " です。".
QString todaysGreeting() {
    return QStringLiteral("          今日は\u3000") +
           QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat) + QStringLiteral(" です。");
}

// Records what a widget showed each time it was painted.
class PaintProbe : public QObject {
public:
    PaintProbe(QWidget* watched, std::function<void()> onPaint) : m_onPaint(std::move(onPaint)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            m_onPaint();
        }
        return false;
    }

private:
    std::function<void()> m_onPaint;
};

std::string cp932(const std::u16string& text) {
    return *platform::encodeWindows31J(text);
}

void writeFile(const QString& path, const std::string& bytes) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << bytes;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One QSO of 35 items; the columns the upload uses are filled in.
std::string qso(const std::string& call, const std::string& msg = "TNX") {
    std::string items[35];
    items[1] = call;
    items[8] = "599";
    items[10] = "7.025";
    items[11] = "CW";
    items[13] = "2001/05/03";
    items[14] = "12:34";
    items[16] = "J";
    items[33] = msg;
    std::string line;
    for (int i = 0; i < 35; ++i) {
        line += (i ? "," : "") + items[i];
    }
    return line + "\r\n";
}

class MainWindowTest : public MainWindowFixture {
protected:
    void SetUp() override {
        m_module = std::make_unique<Module1>();
        m_module->anotherInstanceRunning = [] { return false; };
        m_module->hangUpDialup = [this] { ++m_hangUps; };
        m_module->uploadAddress = "http://127.0.0.1:9/qslcard/importADIF.cfm";
    }

    QString iniPath() const { return inSettings("Ortolan.ini"); }
    QString pagePath() const {
        return QString::fromStdU16String((m_home.runtimeFolder() / "Ortolanup.html").u16string());
    }

    // A settings file naming the export at `input`, written before the program starts.
    void writeSettings(const QString& input, int kiru = 0) {
        QDir().mkpath(settingsFolder());
        writeFile(iniPath(),
                  cp932(input.toStdU16String()) + "\r\n " + std::to_string(kiru) + " \r\nJA1TST\r\npass\r\n");
    }

    QString writeExport(const std::string& bytes) {
        const QString path = inHome("export.csv");
        writeFile(path, bytes);
        return path;
    }

    frmstartftp* open() {
        frmstartftp* w = m_module->Main();
        if (w) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        return w;
    }

    int m_hangUps = 0;
};

// The visible top-level window of type W, if any.
template <typename W> W* shownWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* w = qobject_cast<W*>(top); w && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

TEST_F(MainWindowTest, FirstStartAsksForSettingsBeforeTheWindowAndShowsTheCopyright) {
    bool windowShownDuringMessage = true;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget()) {
            windowShownDuringMessage = false;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                windowShownDuringMessage |= qobject_cast<frmstartftp*>(w) && w->isVisible();
            }
            probe.stop();
        }
    });
    probe.start(1);
    MessageBoxWatcher boxes;
    frmstartftp* w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("まず最初に設定を行って下さい")});
    const auto& box = boxes.seen().front();
    EXPECT_EQ(box.caption, QStringLiteral("Ortolan"));
    EXPECT_TRUE(box.okOnly);
    EXPECT_TRUE(box.noIcon);
    EXPECT_TRUE(box.modal);
    EXPECT_FALSE(windowShownDuringMessage);
    EXPECT_EQ(w->ip_status->text(), QStringLiteral("Copyright (C) 2026 Ortolan Project"));
    EXPECT_EQ(readFile(iniPath()), QByteArray("\r\n 0 \r\n\r\n\r\n"));
    EXPECT_TRUE(QFile::exists(pagePath()));
    EXPECT_FALSE(w->Picture1->isVisible());
    EXPECT_TRUE(w->cmdOK->isEnabled() && w->Command1->isEnabled() && w->Cmdcancel->isEnabled());
}

TEST_F(MainWindowTest, OpeningWithSettingsGreetsAndEmptiesALeftoverPage) {
    writeSettings(QStringLiteral("/nowhere.csv"));
    QDir().mkpath(runtimeFolder());
    writeFile(pagePath(), "<EQSL_PSWD:4>pass");
    MessageBoxWatcher boxes;
    frmstartftp* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(w->ip_status->text(), todaysGreeting());
    EXPECT_TRUE(QFile::exists(pagePath()));
    EXPECT_TRUE(readFile(pagePath()).isEmpty());
    EXPECT_EQ(m_module->settings.strUsr, u"JA1TST");
}

// Without a folder of its own for the settings or the page the program says which folder and
// why, and ends before any window shows; nothing is written in the root folder or behind a link.
void expectTheProgramEndsNaming(Module1& module, const QString& named) {
    MessageBoxWatcher boxes;
    EXPECT_EQ(module.Main(), nullptr);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].contains(named)) << boxes.texts()[0].toStdString();
    EXPECT_TRUE(boxes.texts()[0].endsWith(QStringLiteral("Ortolanを終了します。")));
    for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(qobject_cast<frmstartftp*>(w) && w->isVisible());
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("/Ortolan.ini")));
}

TEST_F(MainWindowTest, ASettingsFolderThatCannotBeHadEndsTheProgramNamingIt) {
    const QString plain = inHome("plain");
    writeFile(plain, "x");
    // The settings folder would be made in a file.
    qputenv(test_system::homeLayout().configVariable, plain.toLocal8Bit());
    expectTheProgramEndsNaming(*m_module, plain);
}

// Linux: the page's folder in memory is refused as a link (another user could have planted it).
// On Windows the folder is in the user's profile, which only the user can change.
TEST_F(MainWindowTest, APageFolderThatIsALinkEndsTheProgramNamingIt) {
    const QString elsewhere = inHome("elsewhere");
    const QString link = runtimeFolder();
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, link));
    expectTheProgramEndsNaming(*m_module, link);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

// The user hears of it at start, keeps the other settings, and an upload with no password is
// refused with what to do; the stored value stays until the user saves new settings.
TEST_F(MainWindowTest, AStoredPasswordThatCannotBeReadIsToldAndNoUploadRuns) {
    const QString input = writeExport(qso("JA1AAA"));
    QDir().mkpath(settingsFolder());
    const std::string file = cp932(input.toStdU16String()) + "\r\n 1 \r\nJA1TST\r\nORTOLAN-SEALED-1:AAAAAAAA\r\n";
    writeFile(iniPath(), file);
    frmstartftp* w = nullptr;
    {
        MessageBoxWatcher boxes;
        w = open();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral(
                                     "保存されたパスワードを読み出せません。設定でパスワードを入れ直して下さい。")});
    }
    EXPECT_EQ(w->ip_status->text(), todaysGreeting());
    EXPECT_EQ(m_module->settings.strInFile, input.toStdU16String());
    EXPECT_EQ(m_module->settings.intKiru, 1);
    EXPECT_EQ(m_module->settings.strUsr, u"JA1TST");
    EXPECT_EQ(m_module->settings.strPwd, u"");

    MessageBoxWatcher run;
    QTest::mouseClick(w->cmdOK, Qt::LeftButton);
    ASSERT_EQ(run.texts().size(), 1);
    EXPECT_TRUE(run.texts()[0].contains(QStringLiteral("設定でパスワードを入力"))) << run.texts()[0].toStdString();
    EXPECT_EQ(shownUploadWindow(), nullptr);
    EXPECT_TRUE(readFile(pagePath()).isEmpty());
    EXPECT_TRUE(w->isVisible() && w->cmdOK->isEnabled() && w->Command1->isEnabled() && w->Cmdcancel->isEnabled());
    EXPECT_EQ(readFile(iniPath()).toStdString(), file);
}

// The service would answer a post without a call sign with "Missing eQSL_User": it is refused
// before, as an empty password is.
TEST_F(MainWindowTest, ExecuteWithoutACallSignIsRefusedAndNoUploadRuns) {
    QDir().mkpath(settingsFolder());
    writeFile(iniPath(), cp932(writeExport(qso("JA1AAA")).toStdU16String()) + "\r\n 0 \r\n\r\npass\r\n");
    frmstartftp* w = open();
    ASSERT_NE(w, nullptr);
    const QString before = w->ip_status->text();
    MessageBoxWatcher run;
    QTest::mouseClick(w->cmdOK, Qt::LeftButton);
    EXPECT_EQ(run.texts(),
              QStringList{QStringLiteral("コールサインが設定されていません。設定でコールサインを入力して下さい。")});
    EXPECT_EQ(shownUploadWindow(), nullptr);
    EXPECT_TRUE(readFile(pagePath()).isEmpty());
    EXPECT_EQ(w->ip_status->text(), before);
    EXPECT_TRUE(w->isVisible() && w->cmdOK->isEnabled() && w->Command1->isEnabled() && w->Cmdcancel->isEnabled());
    EXPECT_NE(w->cursor().shape(), Qt::WaitCursor);
}

TEST_F(MainWindowTest, APasswordStoredInTheClearIsSealedAtTheFirstStartThatReadsIt) {
    writeSettings(QStringLiteral("/x.csv"));
    ASSERT_TRUE(readFile(iniPath()).endsWith("\r\npass\r\n"));
    MessageBoxWatcher boxes;
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(m_module->settings.strPwd, u"pass");
    const QByteArray ini = readFile(iniPath());
    const QList<QByteArray> lines = ini.split('\n');
    ASSERT_EQ(lines.size(), 5) << ini.toStdString();
    EXPECT_TRUE(ini.startsWith("/x.csv\r\n 0 \r\nJA1TST\r\n")) << ini.toStdString();
    // Sealed by this system's protection (each system opens only its own), so only this user here
    // can open it.
    const std::string sealed = lines[3].chopped(1).toStdString();
    EXPECT_TRUE(platform::isSealed(sealed)) << sealed;
    EXPECT_EQ(platform::openSecret(sealed), std::string("pass"));
    EXPECT_FALSE(ini.contains("pass\r\n"));
}

TEST_F(MainWindowTest, ASecondInstanceSaysSoAndNeverTouchesTheSettingsFile) {
    m_module->anotherInstanceRunning = [] { return true; };
    MessageBoxWatcher boxes;
    EXPECT_EQ(m_module->Main(), nullptr);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Ortolanは既に起動しています!!")});
    EXPECT_FALSE(QFile::exists(iniPath()));
    EXPECT_FALSE(QFile::exists(pagePath()));
    EXPECT_FALSE(m_module->objPbar) << "the opening went past its first step";
    EXPECT_EQ(shownUploadWindow(), nullptr);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_EQ(qobject_cast<frmstartftp*>(w), nullptr) << "a main window was left behind";
    }
}

TEST_F(MainWindowTest, AMissingExportIsReportedAndTheWindowIsIdleAgain) {
    const QString missing = inHome("no-such-export.csv");
    writeSettings(missing);
    frmstartftp* w = open();
    ASSERT_NE(w, nullptr);
    const QString before = w->ip_status->text();

    bool busyWhileRunning = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() && !busyWhileRunning) {
            busyWhileRunning = w->cursor().shape() == Qt::WaitCursor && !w->cmdOK->isEnabled() &&
                               !w->Cmdcancel->isEnabled() && !w->Command1->isEnabled();
        }
    });
    probe.start(1);
    MessageBoxWatcher boxes;
    QTest::mouseClick(w->cmdOK, Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), QStringList{missing + QStringLiteral("が見つかりません")});
    EXPECT_TRUE(busyWhileRunning);
    EXPECT_TRUE(w->cmdOK->isEnabled() && w->Command1->isEnabled() && w->Cmdcancel->isEnabled());
    EXPECT_NE(w->cursor().shape(), Qt::WaitCursor);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->ip_status->text(), before);
}

TEST_F(MainWindowTest, ARefusedExportEndsIdleWithItsMessageAndNoPage) {
    // The report of the second QSO is no whole number.
    std::string bad = qso("JA1AAA") + qso("JA1BBB");
    bad.replace(bad.find("599", bad.find("JA1BBB")), 3, "5x9");
    writeSettings(writeExport(bad));
    frmstartftp* w = open();
    ASSERT_NE(w, nullptr);
    QFile::remove(pagePath());
    MessageBoxWatcher boxes;
    QTest::mouseClick(w->cmdOK, Qt::LeftButton);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().front().contains(QStringLiteral("JA1BBB")));
    EXPECT_FALSE(QFile::exists(pagePath()));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->Picture1->isVisible());
    EXPECT_TRUE(w->cmdOK->isEnabled() && w->Command1->isEnabled() && w->Cmdcancel->isEnabled());
    EXPECT_NE(w->cursor().shape(), Qt::WaitCursor);
}

TEST_F(MainWindowTest, AWholeRunHandsThePageToTheBrowserAndClosingItComesBack) {
    writeSettings(writeExport(qso("JA1AAA") + qso("JA1BBB", "73")));
    frmstartftp* w = open();
    ASSERT_NE(w, nullptr);
    // What the main window hands to the upload window, on the way to the real plugin. The page as it
    // was then: the Windows window reads it as it opens and deletes it.
    QString startingAddress;
    QByteArray page;
    bool pageOwnerOnly = false;
    m_module->openUploadWindow = [&, open = m_module->openUploadWindow](const QString& pageFile, const QString& upload,
                                                                        const QString& start) {
        startingAddress = start;
        page = readFile(pageFile);
        pageOwnerOnly = test_system::isOwnerOnly(pageFile.toStdU16String());
        return open(pageFile, upload, start);
    };
    w->cmdOK->setFocus();
    MessageBoxWatcher boxes;
    QTest::mouseClick(w->cmdOK, Qt::LeftButton);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->ip_status->text(), kGenerated);
    EXPECT_EQ(m_module->objPbar->Value(), 100);
    EXPECT_TRUE(page.contains("<CALL:6>JA1BBB<FREQ:5>7.025<QSO_DATE:8>20010503<MODE:2>CW<TIME_ON:4>0334"));
    EXPECT_TRUE(pageOwnerOnly) << "the page holds the password";

    browser::UploadWindow* b = shownUploadWindow();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(startingAddress, pagePath());
    EXPECT_NE(w->focusWidget(), w->Cmdcancel) << "the focus is on Exit already, so the check below shows nothing";
    b->close();
    QApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->focusWidget(), w->Cmdcancel);
    EXPECT_FALSE(QFile::exists(pagePath()));
    // The page was written but never posted, which the status now says.
    EXPECT_EQ(w->ip_status->text(), QStringLiteral("eQSL: アップロードしませんでした（ページを送る前に閉じました）"));
    EXPECT_TRUE(w->cmdOK->isEnabled() && w->Command1->isEnabled() && w->Cmdcancel->isEnabled());
}

TEST_F(MainWindowTest, AnUploadWindowThatCannotOpenIsReportedAndThePageRemoved) {
    writeSettings(writeExport(qso("JA1AAA")));
    frmstartftp* w = open();
    ASSERT_NE(w, nullptr);
    m_module->openUploadWindow = [](const QString&, const QString&,
                                    const QString&) -> platform::Result<browser::UploadWindow*> {
        return platform::Failure{u"no module"};
    };
    MessageBoxWatcher boxes;
    QTest::mouseClick(w->cmdOK, Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("アップロード用のウィンドウを開けません（no module）。")});
    EXPECT_FALSE(QFile::exists(pagePath())); // it holds the password
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->cmdOK->isEnabled() && w->Command1->isEnabled() && w->Cmdcancel->isEnabled());
    EXPECT_NE(w->cursor().shape(), Qt::WaitCursor);
}

struct HangUpCase {
    int kiru;
    bool viaExit;
    int expectedCalls;
};

// "Flag1ViaExit", "FlagMinus1ViaCloseBox": a name that can stand in a test's name.
std::string hangUpName(const HangUpCase& c) {
    std::string flag = std::to_string(c.kiru);
    if (flag.front() == '-') {
        flag.replace(0, 1, "Minus");
    }
    return "Flag" + flag + (c.viaExit ? "ViaExit" : "ViaCloseBox");
}

void PrintTo(const HangUpCase& c, std::ostream* os) {
    *os << hangUpName(c);
}

class HangUpTest : public MainWindowTest, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(HangUpTest, OnlyExitWithTheFlagOneHangsUp) {
    writeSettings(QStringLiteral("/x.csv"), GetParam().kiru);
    QPointer<frmstartftp> w = open();
    ASSERT_TRUE(w);
    if (GetParam().viaExit) {
        QTest::mouseClick(w->Cmdcancel, Qt::LeftButton);
    } else {
        w->close(); // the title-bar close box
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(m_hangUps, GetParam().expectedCalls);
}

INSTANTIATE_TEST_SUITE_P(Flags, HangUpTest,
                         ::testing::Values(HangUpCase{1, true, 1}, HangUpCase{0, true, 0}, HangUpCase{2, true, 0},
                                           HangUpCase{-1, true, 0}, HangUpCase{1, false, 0}),
                         [](const auto& info) { return hangUpName(info.param); });

TEST_F(MainWindowTest, SettingsSavedWithOkAreWhatTheNextOpeningReads) {
    {
        MessageBoxWatcher firstStart;
        ASSERT_NE(open(), nullptr);
    }
    QTest::mouseClick(shownWindow<frmstartftp>()->Command1, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shownWindow<frmstartftp>(), nullptr);
    auto* settingsWindow = shownWindow<Frmsetteiftp>();
    ASSERT_NE(settingsWindow, nullptr);
    const QString input = inHome("log.csv");
    settingsWindow->findChild<QLineEdit*>(QStringLiteral("FrmsetteiftpText1"))->setText(input);
    settingsWindow->findChild<QLineEdit*>(QStringLiteral("usr"))->setText(QStringLiteral("JA1NEW"));
    settingsWindow->findChild<QLineEdit*>(QStringLiteral("pwd"))->setText(QStringLiteral("secret"));

    MessageBoxWatcher boxes;
    QTest::mouseClick(settingsWindow->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("設定を更新しました。")});
    EXPECT_EQ(shownWindow<Frmsetteiftp>(), nullptr);
    frmstartftp* again = shownWindow<frmstartftp>();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ip_status->text(), todaysGreeting());
    EXPECT_EQ(m_module->settings.strInFile, input.toStdU16String());
    EXPECT_EQ(m_module->settings.strUsr, u"JA1NEW");
    EXPECT_EQ(m_module->settings.strPwd, u"secret");
    EXPECT_FALSE(readFile(iniPath()).contains("secret")); // the password is stored sealed
}

TEST_F(MainWindowTest, ReturningFromTheSettingsWindowRunsTheOpeningAgain) {
    writeSettings(QStringLiteral("/saved.csv"));
    QPointer<frmstartftp> w = open();
    ASSERT_TRUE(w);
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    Frmsetteiftp* settingsWindow = shownWindow<Frmsetteiftp>();
    ASSERT_NE(settingsWindow, nullptr);
    // Edits that are not saved are dropped by the next opening.
    auto* usr = settingsWindow->findChild<QLineEdit*>(QStringLiteral("usr"));
    ASSERT_NE(usr, nullptr);
    usr->setText(QStringLiteral("JA9XXX"));
    EXPECT_EQ(m_module->settings.strUsr, u"JA9XXX");
    QTest::mouseClick(settingsWindow->findChild<QPushButton*>(QStringLiteral("Command2")), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    frmstartftp* again = shownWindow<frmstartftp>();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(m_module->settings.strUsr, u"JA1TST");
    EXPECT_EQ(again->ip_status->text(), todaysGreeting());
    EXPECT_FALSE(again->Picture1->isVisible());
}

// A leftover page that cannot be emptied still holds the password: the user is told which file,
// and the window opens as usual.
TEST_F(MainWindowTest, ALeftoverPageThatCannotBeEmptiedIsReported) {
    writeSettings(QStringLiteral("/nowhere.csv"));
    ASSERT_TRUE(QDir().mkpath(pagePath())); // a folder where the page would be: it cannot be emptied
    MessageBoxWatcher boxes;
    frmstartftp* w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().front().startsWith(QStringLiteral("ファイル ") + pagePath() +
                                                 QStringLiteral(" を空にできません")))
        << boxes.texts().front().toStdString();
    EXPECT_EQ(boxes.seen().front().caption, QStringLiteral("Ortolan"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->ip_status->text(), todaysGreeting());
    EXPECT_EQ(m_module->settings.strUsr, u"JA1TST");
}

// A settings file that is there but cannot be read: its message, the window opens with empty
// settings and no greeting, and the file is neither replaced nor overwritten.
TEST_F(MainWindowTest, AnUnreadableSettingsFileIsReportedAndLeftAlone) {
    ASSERT_TRUE(QDir().mkpath(iniPath() + QStringLiteral("/inside"))); // a folder cannot be read as the file
    MessageBoxWatcher boxes;
    frmstartftp* w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().front().startsWith(QStringLiteral("設定ファイル ") + iniPath() +
                                                 QStringLiteral(" を読み込めません")))
        << boxes.texts().front().toStdString();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->ip_status->text().isEmpty());
    EXPECT_TRUE(m_module->settings.strInFile.empty() && m_module->settings.strUsr.empty() &&
                m_module->settings.strPwd.empty());
    EXPECT_TRUE(QFileInfo::exists(iniPath() + QStringLiteral("/inside")));
    EXPECT_FALSE(QFile::exists(pagePath())) << "the first-start steps ran";
    EXPECT_TRUE(w->cmdOK->isEnabled() && w->Command1->isEnabled() && w->Cmdcancel->isEnabled());
}

// While the page is written, the user sees the busy text and the progress bar over the banner;
// both are painted during the run itself, which never returns to the event loop.
TEST_F(MainWindowTest, DuringARunTheBusyTextAndTheProgressBarAreOnScreen) {
    std::string records;
    for (int i = 0; i < 50; ++i) {
        records += qso("JA1AAA");
    }
    writeSettings(writeExport(records));
    frmstartftp* w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->Picture1->isVisible());

    bool running = false;
    QStringList statusPainted;
    int barPaints = 0;
    int barPaintsWhileHidden = 0;
    QStringList statusDuringBarPaints;
    std::vector<QImage> barPictures;
    PaintProbe status(w->ip_status, [&] {
        if (running) statusPainted << w->ip_status->text();
    });
    PaintProbe bar(w->Picture1, [&] {
        if (!running) return;
        ++barPaints;
        barPaintsWhileHidden += w->Picture1->isVisible() ? 0 : 1;
        statusDuringBarPaints << w->ip_status->text();
        barPictures.push_back(w->Picture1->image());
    });
    // The run starts with the click and ends when the upload window is shown.
    QObject::connect(w->cmdOK, &QPushButton::pressed, w, [&] { running = true; });
    QMetaObject::Connection end = QObject::connect(w->ip_status, &QLineEdit::textChanged, w, [&](const QString& t) {
        if (t == kGenerated) running = false;
    });

    MessageBoxWatcher boxes;
    QTest::mouseClick(w->cmdOK, Qt::LeftButton);
    QObject::disconnect(end);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_TRUE(statusPainted.contains(kGenerating)) << statusPainted.join(QStringLiteral(" | ")).toStdString();
    EXPECT_GT(barPaints, 1) << "the bar should be shown as it moves";
    EXPECT_EQ(barPaintsWhileHidden, 0);
    EXPECT_EQ(statusDuringBarPaints.count(kGenerating), barPaints);
    EXPECT_FALSE(w->Picture1->isVisible()) << "hidden again after the page is written";
    EXPECT_EQ(w->ip_status->text(), kGenerated);

    // What the screen showed is the bar at values on the way, in their order, and the full bar last.
    PictureBox referenceBox;
    referenceBox.resize(w->Picture1->size());
    clsProgressBar reference;
    reference.Target(&referenceBox);
    std::size_t at = 0;
    for (std::int32_t percent = 0; percent <= 100 && at < barPictures.size(); ++percent) {
        reference.Value(percent);
        while (at < barPictures.size() && barPictures[at] == referenceBox.image())
            ++at;
    }
    EXPECT_EQ(at, barPictures.size()) << "picture " << at << " is no value of the bar, or one out of order";
    reference.Value(100);
    ASSERT_FALSE(barPictures.empty());
    EXPECT_EQ(barPictures.back(), referenceBox.image()) << "the full bar should be on screen at the end";
}

// The look-alike fonts are wider and taller than the ones the window was drawn with; each label
// keeps its place and size and still shows its whole text.
TEST_F(MainWindowTest, TheCaptionsUnderTheBannerShowWhole) {
    writeSettings(QStringLiteral("/nowhere.csv"));
    frmstartftp* w = open();
    ASSERT_NE(w, nullptr);
    // Label2 takes two lines, "Format" beginning the second, inside its own height.
    EXPECT_EQ(w->Label2->geometry(), ui::twipsRect(240, 1200, 2655, 375));
    EXPECT_TRUE(w->Label2->wordWrap());
    EXPECT_LE(w->Label2->heightForWidth(w->Label2->width()), w->Label2->height());
    const QFontMetrics label2(w->Label2->font());
    EXPECT_LE(label2.horizontalAdvance(QStringLiteral("Amateur  Data  Interchange")), w->Label2->width());
    EXPECT_GT(label2.horizontalAdvance(QStringLiteral("Amateur  Data  Interchange  Format")), w->Label2->width())
        << "one line would leave the box half empty";
    // Label4 below it, on one line, the last "!" included.
    EXPECT_EQ(w->Label4->geometry(), ui::twipsRect(1080, 1560, 1095, 255));
    const QFontMetrics label4(w->Label4->font());
    EXPECT_LE(label4.horizontalAdvance(w->Label4->text()), w->Label4->width());
    EXPECT_LE(label4.height(), w->Label4->height());
    EXPECT_LE(w->Label2->geometry().bottom() - label2.descent(), w->Label4->geometry().top())
        << "the second line of Label2 runs into Label4";
}

// The status box stands in the system's menu colour, which need not be the window colour.
TEST_F(MainWindowTest, TheStatusBoxHasTheMenuColour) {
    writeSettings(QStringLiteral("/nowhere.csv"));
    const QPalette menusBefore = QApplication::palette("QMenu");
    QPalette menus = menusBefore;
    const QColor menuColour(0xC0, 0xC8, 0xD4);
    menus.setColor(QPalette::Button, menuColour);
    QApplication::setPalette(menus, "QMenu");
    frmstartftp* w = open();
    QApplication::setPalette(menusBefore, "QMenu");
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->palette().color(QPalette::Window), menuColour);
    EXPECT_EQ(w->ip_status->palette().color(QPalette::Active, QPalette::Base), menuColour);
    EXPECT_EQ(w->ip_status->palette().color(QPalette::Inactive, QPalette::Base), menuColour);
}

// The engine is loaded while the user looks at the window: after its first picture, never before.
TEST_F(MainWindowTest, TheUploadWindowIsMadeReadyOnceTheWindowHasBeenDrawn) {
    writeSettings(QStringLiteral("/nowhere.csv"));
    int preloads = 0;
    int paints = 0;
    int paintsBeforePreload = 0;
    m_module->preloadUploadWindow = [&] {
        ++preloads;
        paintsBeforePreload = paints;
    };
    frmstartftp* w = m_module->Main();
    ASSERT_NE(w, nullptr);
    PaintProbe probe(w, [&] { ++paints; });
    EXPECT_EQ(preloads, 0) << "loaded inside the opening, before the window could be drawn";
    ASSERT_TRUE(QTest::qWaitFor([&] { return preloads > 0; }, 5000));
    EXPECT_GE(paintsBeforePreload, 1);
    QTest::qWait(50);
    EXPECT_EQ(preloads, 1);
}

} // namespace
