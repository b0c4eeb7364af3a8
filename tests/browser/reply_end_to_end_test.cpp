// SPDX-License-Identifier: GPL-3.0-or-later
// The service's reply told in Japanese, end to end: the main window's Execute, the upload window
// from its plugin with the real engine, the user's press of the page's button, a stand-in for the
// service on 127.0.0.1, the strip read as the user sees it, and the main window's status box once
// the upload window has closed.

#include "browser/upload_window_interface.h"
#include "demo/page_driver.h"
#include "demo/stand_in_service.h"
#include "mainwin/frmstartftp.h"
#include "mainwin/module1.h"
#include "message_box_watcher.h"
#include "platform/codepage.h"
#include "temp_home.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Texts in failure messages as they read.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using demo::StandInService;

const QString kPassword = QStringLiteral("p&s\"<w>d");

// Every message the process prints while a case runs: none may carry the reply or the password.
std::mutex g_messagesLock;
QStringList g_messages;
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    const std::lock_guard lock(g_messagesLock);
    g_messages << message;
}

struct ReplyCase {
    const char* name;
    QByteArray response; // what the stand-in answers the post with, whole
    QString strip;       // what the strip then says
    QString status;      // the main window's status box after the window has closed
    bool tls = false;    // the stand-in on https, with a certificate that nobody vouches for
};

// The service's answers, as it writes them: a comment, then lines ended by <BR>.
QByteArray serviceReply(const QByteArray& lines) {
    return StandInService::htmlResponse("<!-- Reply form eQSL.cc ADIF Real-time Interface -->\r\n<HTML><BODY>" + lines +
                                        "</BODY></HTML>\r\n");
}

// The export's QSOs (tests/data/browser/export.csv): JA1QXA on 2001/05/03 12:34 JST (0334 UTC,
// 40M CW), JH2WQZ/P on 2001/05/04 at 1200 UTC (20M A&B), KH0/JE3KYV on 2001/05/05 at 2359 UTC (15M
// FT8), JR1ABC on 2001/05/06 09:00 JST (0000 UTC, 40M CW).
const ReplyCase kCases[] = {
    {"AddedWithDuplicatesByTheirJstDates",
     serviceReply("Result: 1 out of 4 records added<BR>\r\n"
                  "Warning: Y=2001 M=05 D=03 JA1QXA 40M CW Bad record: Duplicate<BR>\r\n"
                  "Warning: Y=2001 M=5 D=5 KH0/JE3KYV 15M FT8 Bad record: Duplicate<BR>\r\n"
                  "Warning: Y=2013 M=08 D=11 F6ARS 15M JT65 Bad record: Duplicate<BR>\r\n"),
     QStringLiteral("eQSLに4件中1件が登録されました。\n重複（すでに登録済み）3件:\n"
                    "・2001/05/03 12:34 JST JA1QXA 40M CW\n・2001/05/06 08:59 JST KH0/JE3KYV 15M FT8\n"
                    "・2013/08/11 UTC F6ARS 15M JT65"),
     QStringLiteral("eQSL: 4件中1件登録、重複3件")},
    {"RefusedWithTheReasonAndTheLine",
     serviceReply("Warning: Y=2001 M=05 D=04 JH2WQZ/P 20M A&amp;B Bad Mode: A&amp;B<BR>\r\n"
                  "Result: 3 out of 4 records added<BR>\r\n"),
     QStringLiteral("eQSLに4件中3件が登録されました。\n登録されなかったQSO 1件:\n"
                    "・2001/05/04 21:00 JST JH2WQZ/P 20M A&B: モード「A&B」はeQSLで使えません\n"
                    "　　Warning: Y=2001 M=05 D=04 JH2WQZ/P 20M A&B Bad Mode: A&B"),
     QStringLiteral("eQSL: 4件中3件登録、登録不可1件")},
    {"CautionsTakenLinesAndBytes",
     serviceReply("Information: Received 1234 bytes<BR>\r\n"
                  "Information: From: JA1ZZZ To: JA1QXA<BR>\r\nInformation: From: JA1ZZZ To: JR1ABC<BR>\r\n"
                  "Caution: Y=2001 M=05 D=06 JR1ABC 40M CW Unusual QSO time<BR>\r\n"
                  "Result: 2 out of 2 records added<BR>\r\n"),
     QStringLiteral("eQSLに2件中2件が登録されました。\n注意（登録はされました）1件:\n"
                    "・Y=2001 M=05 D=06 JR1ABC 40M CW Unusual QSO time\n"
                    "eQSLが受け付けたQSO（From: の行）: 2件\neQSLが受け取ったデータ: 1234バイト"),
     QStringLiteral("eQSL: 2件中2件登録、注意1件")},
    // The engine's text of the page drops the opening comment: the lines alone tell the service.
    {"WithoutTheOpeningComment",
     StandInService::htmlResponse("<HTML><BODY>Result: 4 out of 4 records added<BR></BODY></HTML>"),
     QStringLiteral("eQSLに4件中4件が登録されました。"), QStringLiteral("eQSL: 4件中4件登録")},
    {"NothingRead", serviceReply("Result: 0 out of 0 records added<BR>\r\n"),
     QStringLiteral("eQSLは送ったデータを1件も読み取れませんでした。"),
     QStringLiteral("eQSL: 送ったデータを1件も読み取れませんでした")},
    {"WrongAccount", serviceReply("Error: No match on eQSL_User/eQSL_Pswd<BR>\r\n"),
     QStringLiteral(
         "何も登録されませんでした。コールサインかパスワードが違います。設定（設定ボタン）で確かめて下さい。"),
     QStringLiteral("eQSL: 何も登録されませんでした（コールサインかパスワードが違います）")},
    {"NoAccountForTheDate", serviceReply("Error: No match on eQSL_User/eQSL_Pswd for date 20010503 03:34<BR>\r\n"),
     QStringLiteral(
         "何も登録されませんでした。コールサインとパスワードは合っていますが、2001/05/03 03:34 UTC（日本時間 "
         "2001/05/03 12:34）を含むアカウントかQTHプロファイルがeQSLにありません。eQSLのQTHプロファイルの期間を"
         "確かめて下さい。"),
     QStringLiteral("eQSL: 何も登録されませんでした（2001/05/03のQSOを含むアカウントがありません）")},
    {"MissingUser", serviceReply("Error: Missing eQSL_User<BR>\r\n"),
     QStringLiteral(
         "何も登録されませんでした。eQSLにコールサインが届きませんでした。設定でコールサインを入力して下さい。"),
     QStringLiteral("eQSL: 何も登録されませんでした（コールサインが届きませんでした）")},
    {"MissingPassword", serviceReply("Error: Missing eQSL_Pswd<BR>\r\n"),
     QStringLiteral("何も登録されませんでした。eQSLにパスワードが届きませんでした。設定でパスワードを入力して下さい。"),
     QStringLiteral("eQSL: 何も登録されませんでした（パスワードが届きませんでした）")},
    {"MissingData", serviceReply("Error: Missing ADIFData parameter<BR>\r\n"),
     QStringLiteral(
         "何も登録されませんでした。eQSLにQSOのデータ（ADIFData）が届きませんでした。もう一度アップロードして下"
         "さい。"),
     QStringLiteral("eQSL: 何も登録されませんでした（データが届きませんでした）")},
    {"MultipleAccounts", serviceReply("Error: Multiple accounts match eQSL_User/eQSL_Pswd<BR>\r\n"),
     QStringLiteral(
         "何も登録されませんでした。このコールサインとパスワードに合うアカウント（QTHプロファイル）が複数あり、"
         "eQSLはどれに登録するか決められませんでした。eQSLのQTHプロファイルの期間が重ならないようにして下さい。"),
     QStringLiteral("eQSL: 何も登録されませんでした（合うアカウントが複数あります）")},
    {"SystemDown", serviceReply("Error: System down for maintenance until 0300Z<BR>\r\n"),
     QStringLiteral(
         "何も登録されませんでした。eQSLは 03:00 UTC（日本時間 12:00）まで停止中です。その後でもう一度アップロー"
         "ドして下さい。"),
     QStringLiteral("eQSL: 何も登録されませんでした（03:00 UTC（日本時間 12:00）まで停止中）")},
    {"ProcessorOverload", StandInService::htmlResponse("<HTML><BODY>Processor Overload</BODY></HTML>"),
     QStringLiteral(
         "何も登録されませんでした。eQSLが混み合っています（Processor Overload）。しばらくしてからもう一度アップ"
         "ロードして下さい。"),
     QStringLiteral("eQSL: 何も登録されませんでした（混み合っています。後でもう一度）")},
    {"AnotherError", serviceReply("Error: Database locked<BR>\r\n"),
     QStringLiteral("何も登録されませんでした。eQSLがエラーを返しました:\nError: Database locked"),
     QStringLiteral("eQSL: 何も登録されませんでした（Error: Database locked）")},
    // The service echoes the account it was sent: the call sign may show, the password never,
    // whether named by its field or only written out (escaped for HTML, for an address, or broken
    // across lines).
    {"AccountEchoedByName",
     serviceReply("Error: No such Username/Password found<BR>\r\n"
                  "Sent: ?eQSL_User=JA1ZZZ&amp;eQSL_Pswd=p%26s%22%3Cw%3Ed&amp;x=1<BR>\r\n"
                  "eQSL_User: JA1ZZZ eQSL_Pswd: p&amp;s&quot;&lt;w&gt;d<BR>\r\n"),
     QStringLiteral(
         "何も登録されませんでした。コールサインかパスワードが違います。設定（設定ボタン）で確かめて下さい。\n"
         "そのままの表示:\nSent: ?eQSL_User=JA1ZZZ&&x=1\neQSL_User: JA1ZZZ"),
     QStringLiteral("eQSL: 何も登録されませんでした（コールサインかパスワードが違います）")},
    {"AccountEchoedByValue",
     serviceReply("Error: No match on eQSL_User/eQSL_Pswd<BR>\r\n"
                  "JA1ZZZ with p&amp;s&quot;&lt;w&gt;d refused<BR>\r\n"
                  "JA1ZZZ with p%26s%22%3cw%3ed refused<BR>\r\n"
                  "JA1ZZZ with p&amp;s<BR>\r\n&quot;&lt;w&gt;d refused<BR>\r\n"),
     QStringLiteral(
         "何も登録されませんでした。コールサインかパスワードが違います。設定（設定ボタン）で確かめて下さい。\n"
         "そのままの表示:\nJA1ZZZ with  refused\nJA1ZZZ with  refused\nJA1ZZZ with\nrefused"),
     QStringLiteral("eQSL: 何も登録されませんでした（コールサインかパスワードが違います）")},
    // The stand-in closes the connection without a word: no reply, so the upload did not succeed.
    {"ConnectionClosed", QByteArray(),
     QStringLiteral("eQSLに接続できませんでした（ネットワークにつながらないか、接続を断られました）。"),
     QStringLiteral("eQSL: アップロードできませんでした（接続できませんでした）")},
    {"HttpError500",
     "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\nContent-Length: 16\r\nConnection: close\r\n\r\n"
     "<P>It broke.</P>",
     QStringLiteral(
         "eQSLがエラーで応答しました（HTTP 500）。アップロードは受け付けられていない見込みです。しばらくしてから"
         "もう一度アップロードして下さい。"),
     QStringLiteral("eQSL: アップロードできませんでした（エラー応答 HTTP 500）")},
    {"HttpError503",
     "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html\r\nContent-Length: 21\r\nConnection: close\r\n\r\n"
     "<P>Down for upkeep</P>",
     QStringLiteral(
         "eQSLがエラーで応答しました（HTTP 503）。アップロードは受け付けられていない見込みです。しばらくしてから"
         "もう一度アップロードして下さい。"),
     QStringLiteral("eQSL: アップロードできませんでした（エラー応答 HTTP 503）")},
    // The engine refuses the certificate: the form, and the password in it, never leave.
    {"CertificateRefused", serviceReply("Result: 4 out of 4 records added<BR>\r\n"),
     QStringLiteral("eQSLに接続できませんでした（サーバーの証明書を確かめられませんでした）。"),
     QStringLiteral("eQSL: アップロードできませんでした（接続できませんでした）"), true},
};

QByteArray testData(const char* name) {
    QFile file(QStringLiteral(ORTOLAN_TEST_DATA "/browser/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyEndToEndTest : public ::testing::TestWithParam<ReplyCase> {
protected:
    void SetUp() override {
        const QDir dir(QString::fromStdString(m_home.root().string()));
        ASSERT_TRUE(dir.mkpath(QStringLiteral("config/ortolan")));
        // The settings as a user left them: the test export, the account, no hang-up.
        const QString settings = QStringLiteral(ORTOLAN_TEST_DATA "/browser/export.csv") +
                                 QStringLiteral("\r\n 0 \r\nJA1ZZZ\r\n") + kPassword + QStringLiteral("\r\n");
        QFile ini(dir.filePath(QStringLiteral("config/ortolan/Ortolan.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QByteArray::fromStdString(*platform::encodeWindows31J(settings.toStdU16String())));
        ini.close();
        m_module = std::make_unique<Module1>();
        m_module->anotherInstanceRunning = [] { return false; };
        m_module->hangUpDialup = [] {};
        // Known by what the main window opened, through the plugin as in the program.
        m_module->openUploadWindow = [this, open = m_module->openUploadWindow](
                                         const QString& page, const QString& upload, const QString& start) {
            auto opened = open(page, upload, start);
            if (opened) m_uploadWindow = opened.value();
            return opened;
        };
    }

    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_module.reset();
    }

    testing_support::TempHome m_home;
    std::unique_ptr<Module1> m_module;
    QPointer<browser::UploadWindow> m_uploadWindow;
};

TEST_P(ReplyEndToEndTest, TheStripAndThenTheStatusBoxTellTheReply) {
    const ReplyCase& c = GetParam();
    // A throwaway self-signed certificate for 127.0.0.1, made for this test alone.
    const auto tls =
        c.tls ? std::optional(StandInService::Tls{testData("stand-in.crt"), testData("stand-in.key")}) : std::nullopt;
    StandInService service(c.response, 0, tls);
    ASSERT_TRUE(service.listening());
    m_module->uploadAddress = service.address().toStdString();
    frmstartftp* main = m_module->Main();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));

    testing_support::MessageBoxWatcher boxes;
    QTest::mouseClick(main->cmdOK, Qt::LeftButton); // 実　行
    ASSERT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    ASSERT_TRUE(m_uploadWindow);
    auto* view = m_uploadWindow->findChild<QWebEngineView*>(QStringLiteral("brwWebBrowser"));
    auto* strip = m_uploadWindow->findChild<QPlainTextEdit*>(QStringLiteral("replySummary"));
    ASSERT_TRUE(view && strip);
    QSignalSpy loads(view, &QWebEngineView::loadFinished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loads.isEmpty(); }, 30000)) << "the upload page did not load";
    EXPECT_TRUE(strip->toPlainText().isEmpty()) << "the page itself is no reply";
    EXPECT_TRUE(strip->isVisible() && strip->isReadOnly());

    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    const auto button = demo::elementCentre(view, QStringLiteral("input[type=submit]"));
    ASSERT_TRUE(button);
    demo::clickInView(view, *button); // アップロード開始
    const bool told = QTest::qWaitFor([&] { return !strip->toPlainText().isEmpty(); }, 30000);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(told) << "the strip says nothing";
    EXPECT_EQ(service.requests().size(), c.tls ? 0u : 1u);

    EXPECT_EQ(strip->toPlainText(), c.strip);
    EXPECT_FALSE(strip->toPlainText().contains(kPassword) ||
                 strip->toPlainText().contains(QLatin1String("p%26s%22%3Cw%3Ed")));
    {
        const std::lock_guard lock(g_messagesLock);
        for (const QString& message : g_messages) {
            EXPECT_FALSE(message.contains(QLatin1String("out of")) || message.contains(QLatin1String("eQSL_")) ||
                         message.contains(kPassword))
                << "printed: " << message.toStdString();
        }
    }

    // The outcome crosses the plugin's edge as data, also through a queued connection.
    QSignalSpy closed(m_uploadWindow.data(), &browser::UploadWindow::closed);
    std::optional<reply::UploadOutcome> queued;
    QObject::connect(
        m_uploadWindow.data(), &browser::UploadWindow::closed, main,
        [&queued](const reply::UploadOutcome& outcome) { queued = outcome; }, Qt::QueuedConnection);
    m_uploadWindow->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->isVisible() && queued.has_value(); }, 5000));
    EXPECT_EQ(main->ip_status->text(), c.status);
    ASSERT_EQ(closed.size(), 1);
    const auto outcome = closed.at(0).at(0).value<reply::UploadOutcome>();
    EXPECT_EQ(QString::fromStdU16String(reply::statusLine(outcome)), c.status);
    EXPECT_EQ(reply::statusLine(*queued), reply::statusLine(outcome));
    // The window's own focus (the system's active window is the test's to give, not the program's).
    EXPECT_EQ(main->focusWidget(), main->Cmdcancel);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyEndToEndTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
