// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings_fixture.h"

#include "message_box_watcher.h"
#include "settings/frmsetteiftp.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <optional>
#include <utility>

namespace {

const QString kPlaceholder = QStringLiteral("CSVファイルの場所を入力");
const QString kNeedFile = QStringLiteral("入力ファイルを設定して下さい");
const QString kNeedUser = QStringLiteral("ユーザー名を入力して下さい");
const QString kNeedPassword = QStringLiteral("パスワードを入力して下さい");
const QString kUpdated = QStringLiteral("設定を更新しました。");

template <typename T> T* control(QWidget* window, const char* name) {
    auto* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Types one character: ASCII from the keyboard, anything else committed by the input method,
// which is how Japanese text reaches a box.
void typeChar(QLineEdit* box, QChar ch) {
    if (ch.unicode() < 0x80) {
        QTest::keyClick(box, ch.toLatin1());
        return;
    }
    QInputMethodEvent commit;
    commit.setCommitString(QString(ch));
    QCoreApplication::sendEvent(box, &commit);
}

void typeText(QLineEdit* box, const QString& text) {
    for (const QChar ch : text) {
        typeChar(box, ch);
    }
}

// Replaces the box's text the way a user does: select all, delete, type.
void retype(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    typeText(box, text);
}

bool closedAndGone(QPointer<Frmsetteiftp>& w) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return w.isNull();
}

class SettingsWindowTest : public SettingsFixture {
protected:
    QPointer<Frmsetteiftp> openWindow(modCmOpen::Chooser chooser = {}) {
        QPointer<Frmsetteiftp> w = new Frmsetteiftp(m_s, nullptr, std::move(chooser));
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return w;
    }

    void TearDown() override {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            delete qobject_cast<Frmsetteiftp*>(top);
        }
        SettingsFixture::TearDown();
    }
};

// --- opening -----------------------------------------------------------------------------

struct OpeningCase {
    const char* name;
    std::u16string inFile;
    std::int16_t kiru;
    bool clickBox;
    QString shownPath;
    Qt::CheckState shownCheck; // after the click, if any
    std::int16_t kiruAfter;
    friend void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }
};

class OpeningTest : public SettingsWindowTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(OpeningTest, ControlsShowTheWorkingSettings) {
    const OpeningCase& c = GetParam();
    m_s.strInFile = c.inFile;
    m_s.intKiru = c.kiru;
    m_s.strUsr = u"JA1ABC";
    m_s.strPwd = u"pass word";
    auto w = openWindow();

    if (c.clickBox) {
        QTest::mouseClick(control<QCheckBox>(w, "Check_kiru"), Qt::LeftButton);
    }
    EXPECT_EQ(control<QLineEdit>(w, "FrmsetteiftpText1")->text(), c.shownPath);
    EXPECT_EQ(QString::fromStdU16String(m_s.strInFile), c.shownPath); // the placeholder too
    EXPECT_EQ(control<QCheckBox>(w, "Check_kiru")->checkState(), c.shownCheck);
    EXPECT_EQ(m_s.intKiru, c.kiruAfter);

    EXPECT_EQ(control<QLineEdit>(w, "usr")->text(), QStringLiteral("JA1ABC"));
    auto* pwd = control<QLineEdit>(w, "pwd");
    EXPECT_EQ(pwd->text(), QStringLiteral("pass word"));
    EXPECT_EQ(pwd->displayText(), QStringLiteral("*********"));
    EXPECT_EQ(m_s.strUsr, u"JA1ABC");
    EXPECT_EQ(m_s.strPwd, u"pass word");
    EXPECT_EQ(iniBytes(), m_fileBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpeningTest,
    ::testing::Values(
        OpeningCase{"NoPathShowsPlaceholder", u"", 0, false, kPlaceholder, Qt::Unchecked, 0},
        OpeningCase{"StoredPathAndFlag", u"/srv/ログ/qso.csv", 1, false, QStringLiteral("/srv/ログ/qso.csv"),
                    Qt::Checked, 1},
        OpeningCase{"OddFlagShownClearedAndKept", u"a.csv", 2, false, QStringLiteral("a.csv"), Qt::Unchecked, 2},
        OpeningCase{"OddFlagReplacedByClick", u"a.csv", -1, true, QStringLiteral("a.csv"), Qt::Checked, 1},
        OpeningCase{"ClickClearsFlag", u"a.csv", 1, true, QStringLiteral("a.csv"), Qt::Unchecked, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- OK ----------------------------------------------------------------------------------

struct OkCase {
    const char* name;
    std::optional<QString> path; // nullopt: the placeholder is left in the box
    QString user;
    QString password;
    QString message;
    friend void PrintTo(const OkCase& c, std::ostream* os) { *os << c.name; }
};

class OkTest : public SettingsWindowTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(OkTest, ChecksInOrderThenSaves) {
    const OkCase& c = GetParam();
    m_s.strInFile.clear();
    m_s.strUsr.clear();
    m_s.strPwd.clear();
    m_s.intKiru = 0;
    auto w = openWindow();
    if (c.path) {
        retype(control<QLineEdit>(w, "FrmsetteiftpText1"), *c.path);
    }
    retype(control<QLineEdit>(w, "usr"), c.user);
    retype(control<QLineEdit>(w, "pwd"), c.password);

    QSignalSpy opened(w.data(), &Frmsetteiftp::openMainWindow);
    std::optional<settings::Settings> seenByMainWindow;
    QObject::connect(w, &Frmsetteiftp::openMainWindow, [&] { seenByMainWindow = reload(); });
    testing_support::MessageBoxWatcher watcher;
    QTest::mouseClick(control<QPushButton>(w, "Command1"), Qt::LeftButton);

    ASSERT_EQ(watcher.texts(), QStringList{c.message});
    EXPECT_EQ(watcher.seen().front().caption, QStringLiteral("Ortolan"));
    EXPECT_TRUE(watcher.seen().front().okOnly && watcher.seen().front().noIcon && watcher.seen().front().modal);
    if (c.message != kUpdated) {
        EXPECT_EQ(iniBytes(), m_fileBefore);
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_FALSE(closedAndGone(w));
        EXPECT_TRUE(w->isVisible());
        return;
    }
    ASSERT_EQ(opened.size(), 1);
    ASSERT_TRUE(seenByMainWindow);
    EXPECT_EQ(QString::fromStdU16String(seenByMainWindow->strInFile), *c.path);
    EXPECT_EQ(QString::fromStdU16String(seenByMainWindow->strUsr), c.user);
    EXPECT_EQ(QString::fromStdU16String(seenByMainWindow->strPwd), c.password);
    EXPECT_EQ(seenByMainWindow->intKiru, 0);
    EXPECT_TRUE(closedAndGone(w));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OkTest,
    ::testing::Values(
        OkCase{"AllEmptyAsksForFileOnly", std::nullopt, QString(), QString(), kNeedFile},
        OkCase{"PlaceholderIsNoFile", std::nullopt, QStringLiteral("JA1ABC"), QStringLiteral("secret"), kNeedFile},
        OkCase{"PlaceholderTypedIsNoFile", kPlaceholder, QStringLiteral("JA1ABC"), QStringLiteral("secret"), kNeedFile},
        OkCase{"EmptiedPathIsNoFile", QString(), QStringLiteral("JA1ABC"), QStringLiteral("secret"), kNeedFile},
        OkCase{"PathSetAsksForUser", QStringLiteral("/data/qso.csv"), QString(), QString(), kNeedUser},
        OkCase{"UserSetAsksForPassword", QStringLiteral("/data/qso.csv"), QStringLiteral("JA1ABC"), QString(),
               kNeedPassword},
        OkCase{"BlanksAreNotEmpty", QStringLiteral("/data/qso.csv"), QStringLiteral("   "), QStringLiteral(" "),
               kUpdated},
        OkCase{"JapanesePathSaved", QStringLiteral("/data/ﾛｸﾞ/交信記録 2.csv"), QStringLiteral("JA1ABC"),
               QStringLiteral("pa,ss\"word"), kUpdated}),
    [](const auto& info) { return std::string(info.param.name); });

// A value the file cannot hold, or a file that cannot be written: the store's message, the
// window stays open and the file as it was.
TEST_F(SettingsWindowTest, FailedSaveKeepsWindowAndFile) {
    struct Case {
        const char* name;
        std::u16string user;
        bool iniIsFolder;
        QString message; // the whole message, or its beginning where the system's reason follows
    };
    QTemporaryDir blocked;
    const QString folderIni = QDir(blocked.path()).filePath(QStringLiteral("Ortolan.ini"));
    for (const Case& c :
         {Case{"UserWithoutWindows31JForm", u"JA1\U0001F600", false,
               QStringLiteral("ユーザー名にWindows-31Jで表せない文字が含まれているため、設定を保存できません。")},
          Case{"FileCannotBeReplaced", u"JA1ABC", true,
               QStringLiteral("設定ファイル ") + folderIni + QStringLiteral(" を保存できません: ")}}) {
        SCOPED_TRACE(c.name);
        settings::Settings working = m_stored;
        working.strUsr = c.user;
        if (c.iniIsFolder) {
            working.strIniFile = folderIni.toStdU16String();
            ASSERT_TRUE(QDir().mkpath(folderIni));
        }

        m_s = working;
        auto w = openWindow();
        QSignalSpy opened(w.data(), &Frmsetteiftp::openMainWindow);
        testing_support::MessageBoxWatcher watcher;
        QTest::mouseClick(control<QPushButton>(w, "Command1"), Qt::LeftButton);

        ASSERT_EQ(watcher.texts().size(), 1);
        EXPECT_TRUE(watcher.texts().front().startsWith(c.message)) << watcher.texts().front().toStdString();
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_FALSE(closedAndGone(w));
        EXPECT_EQ(iniBytes(), m_fileBefore);
        EXPECT_EQ(QFileInfo(QString::fromStdU16String(working.strIniFile)).isDir(), c.iniIsFolder);
        delete w;
    }
}

// --- Cancel and the close box ----------------------------------------------------------

// Edits all four settings; the working settings follow every keystroke and click.
void editEverything(Frmsetteiftp* w, const settings::Settings& s) {
    auto* path = control<QLineEdit>(w, "FrmsetteiftpText1");
    path->setFocus();
    path->selectAll();
    QTest::keyClick(path, Qt::Key_Backspace);
    EXPECT_TRUE(s.strInFile.empty());
    QString typed;
    for (const QChar ch : QStringLiteral("/新/x.csv")) {
        typeChar(path, ch);
        typed += ch;
        EXPECT_EQ(QString::fromStdU16String(s.strInFile), typed);
    }
    retype(control<QLineEdit>(w, "usr"), QStringLiteral("JR2NEW"));
    retype(control<QLineEdit>(w, "pwd"), QStringLiteral("new-secret"));
    QTest::mouseClick(control<QCheckBox>(w, "Check_kiru"), Qt::LeftButton);
    EXPECT_EQ(s.strUsr, u"JR2NEW");
    EXPECT_EQ(s.strPwd, u"new-secret");
    EXPECT_EQ(s.intKiru, 0);
}

TEST_F(SettingsWindowTest, CancelDropsEditsAndOpensMainWindow) {
    m_s = m_stored;
    auto w = openWindow();
    editEverything(w, m_s);

    std::optional<settings::Settings> seenByMainWindow;
    QObject::connect(w, &Frmsetteiftp::openMainWindow, [&] {
        EXPECT_EQ(iniBytes(), m_fileBefore);
        m_s = reload(); // the main window's opening
        seenByMainWindow = m_s;
    });
    testing_support::MessageBoxWatcher watcher;
    QTest::mouseClick(control<QPushButton>(w, "Command2"), Qt::LeftButton);

    EXPECT_TRUE(watcher.texts().isEmpty());
    ASSERT_TRUE(seenByMainWindow);
    expectSameSettings(*seenByMainWindow, m_stored);
    EXPECT_EQ(iniBytes(), m_fileBefore);
    EXPECT_TRUE(closedAndGone(w));
}

TEST_F(SettingsWindowTest, CloseBoxEndsProgramWithFileUnchanged) {
    m_s = m_stored;
    auto w = openWindow();
    editEverything(w, m_s);

    QSignalSpy opened(w.data(), &Frmsetteiftp::openMainWindow);
    QSignalSpy lastWindow(qApp, &QGuiApplication::lastWindowClosed);
    testing_support::MessageBoxWatcher watcher;
    bool closed = false;
    QTimer::singleShot(0, w, [&] { closed = w->close(); });
    // Returns only when the program ends, as it does when its last window closes.
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_TRUE(closed);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(lastWindow.size(), 1);
    EXPECT_TRUE(watcher.texts().isEmpty());
    EXPECT_EQ(iniBytes(), m_fileBefore);
    EXPECT_TRUE(closedAndGone(w));
}

// --- Browse ------------------------------------------------------------------------------

struct Offered {
    QWidget* owner = nullptr;
    QStringList filters;
    QString initialDir;
};

TEST_F(SettingsWindowTest, BrowseReplacesPathOnlyWithAStorableChoice) {
    QDir files(m_files.path());
    ASSERT_TRUE(files.mkpath(QStringLiteral("ログ")));
    const QString chosenFile = files.filePath(QStringLiteral("ログ/バックアップ.csv"));
    QFile(chosenFile).open(QIODevice::WriteOnly);
    const QString unstorable = files.filePath(QStringLiteral("\U0001F600.csv"));
    QFile(unstorable).open(QIODevice::WriteOnly);

    struct Case {
        const char* name;
        QString choice;
        bool replaces;
        QStringList messages;
    };
    const QStringList refused{
        QStringLiteral("選んだファイルの場所には、設定ファイルに保存できない文字が含まれています。"
                       "別の場所のファイルを選んで下さい。")};
    for (const Case& c : {Case{"Cancelled", QString(), false, {}}, Case{"NoWindows31JForm", unstorable, false, refused},
                          Case{"Chosen", chosenFile, true, {}}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir::setCurrent(m_files.path()));
        m_s = m_stored;
        std::vector<Offered> offers;
        auto w = openWindow([&](QWidget* owner, const QStringList& filters, const QString& dir) {
            offers.push_back({owner, filters, dir});
            return c.choice;
        });
        testing_support::MessageBoxWatcher watcher;
        QTest::mouseClick(control<QPushButton>(w, "path_sw1"), Qt::LeftButton);

        ASSERT_EQ(offers.size(), 1u);
        EXPECT_EQ(offers[0].owner, w.data());
        EXPECT_EQ(offers[0].filters,
                  (QStringList{QStringLiteral("csvﾌｧｲﾙ(*.csv)"), QStringLiteral("全てのﾌｧｲﾙ(*.*)")}));
        EXPECT_EQ(offers[0].initialDir, m_files.path());
        EXPECT_EQ(watcher.texts(), c.messages);
        // As the system writes paths: the user reads it in the box, and it goes to the file so.
        const QString expectedPath =
            c.replaces ? QDir::toNativeSeparators(chosenFile) : QString::fromStdU16String(m_stored.strInFile);
        EXPECT_EQ(control<QLineEdit>(w, "FrmsetteiftpText1")->text(), expectedPath);
        EXPECT_EQ(QString::fromStdU16String(m_s.strInFile), expectedPath);
        const QString expectedCwd = c.replaces ? QFileInfo(chosenFile).absolutePath() : m_files.path();
        EXPECT_EQ(QDir::currentPath(), expectedCwd);
        EXPECT_EQ(iniBytes(), m_fileBefore);

        // The next Browse starts where the last choice was made.
        QTest::mouseClick(control<QPushButton>(w, "path_sw1"), Qt::LeftButton);
        ASSERT_EQ(offers.size(), 2u);
        EXPECT_EQ(offers[1].initialDir, expectedCwd);
        delete w;
    }
}

} // namespace
