// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser_fixture.h"

#include "browser/web_browser.h"
#include "platform/codepage.h"
#include "ui/layout.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QToolBar>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

const QString kUploadCaption = QStringLiteral("eQSLアップロード");
const QString kConnectingCaption = QStringLiteral("eQSLに接続中。お待ち下さい・・・・");

const QByteArray kReply = StandInService::htmlResponse("<HTML><BODY>Result: 3 out of 3 records added</BODY></HTML>");

// Presses the element (a button or link of the page) with the mouse.
void press(frmBrowser& window, const QString& selector) {
    const auto centre = elementCentre(window.brwWebBrowser, selector);
    ASSERT_TRUE(centre) << "nothing to press: " << selector.toStdString();
    clickInView(window.brwWebBrowser, *centre);
}

std::string readable(const QByteArray& windows31J) {
    const auto text = platform::decodeWindows31J(windows31J.toStdString());
    return text ? QString::fromStdU16String(*text).toStdString() : "(not Windows-31J)";
}

// The fields of an ADIF text read strictly by their counts, a record each up to <EOR>: every value
// must end just where the next tag (or a line end before it) begins, else the reading fails.
std::optional<std::vector<std::map<QByteArray, QByteArray>>> readByCounts(const QByteArray& adif) {
    std::vector<std::map<QByteArray, QByteArray>> records(1);
    qsizetype at = adif.indexOf('<');
    while (at >= 0 && at < adif.size()) {
        const qsizetype close = adif.indexOf('>', at);
        if (close < 0) return std::nullopt;
        const QByteArray tag = adif.mid(at + 1, close - at - 1);
        at = close + 1;
        const qsizetype colon = tag.indexOf(':');
        if (colon < 0) {
            if (tag.toUpper() == "EOR") records.emplace_back();
        } else {
            bool ok = false;
            const qsizetype count = tag.mid(colon + 1).toLongLong(&ok);
            if (!ok || at + count > adif.size()) return std::nullopt;
            records.back()[tag.left(colon).toUpper()] = adif.mid(at, count);
            at += count;
        }
        while (at < adif.size() && (adif[at] == '\r' || adif[at] == '\n'))
            ++at;
        if (at < adif.size() && adif[at] != '<') return std::nullopt;
    }
    records.pop_back(); // what follows the last <EOR>
    return records;
}

bool pageShows(frmBrowser& window, const QString& text) {
    bool shown = false;
    bool done = false;
    window.brwWebBrowser->page()->toPlainText([&](const QString& plain) {
        shown = plain.contains(text);
        done = true;
    });
    return QTest::qWaitFor([&] { return done; }, 5000) && shown;
}

// What the main window hears of a window's closing: each closed() with whether the page was
// already gone when it came.
struct ClosedSignals {
    std::vector<std::pair<reply::UploadOutcome::Kind, bool>> heard;
    ClosedSignals(frmBrowser& window, const QString& page) {
        QObject::connect(&window, &browser::UploadWindow::closed, &window,
                         [this, page](const reply::UploadOutcome& outcome) {
                             heard.emplace_back(outcome.kind, QFile::exists(page));
                         });
    }
};

} // namespace

TEST_F(BrowserTest, PostsTheFieldAsWindows31JAndShowsTheReply) {
    StandInService service(kReply);
    const QByteArray adif = testData(QStringLiteral("browser/upload.adi"));
    ASSERT_FALSE(adif.isEmpty());
    writeUploadPage(pagePath(), service.address());

    auto window = openWindow(service.address(), pagePath());
    EXPECT_EQ(window->windowTitle(), kUploadCaption);
    EXPECT_EQ(window->cboAddress->currentText(), pagePath());

    press(*window, QStringLiteral("input[type=submit]"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.requests().empty(); }, 20000)) << "nothing was posted";
    ASSERT_TRUE(waitForLoads(*window, 1));

    ASSERT_EQ(service.requests().size(), 1u);
    const auto& post = service.requests().front();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/qslcard/importADIF.cfm");
    EXPECT_EQ(post.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(post.body.startsWith("ADIFData=") && !post.body.contains('&')) << "only the one field is sent";
    const QByteArray field = formField(post.body, "ADIFData");
    EXPECT_TRUE(field == adif) << "posted:\n" << readable(field) << "\nexpected:\n" << readable(adif);
    // As the service reads it: by the counts. The QSL message that held a line break arrives as
    // its one line, with the count it was written with.
    const auto records = readByCounts(field);
    ASSERT_TRUE(records) << "a count does not end where its value ends:\n" << readable(field);
    ASSERT_EQ(records->size(), 4u); // the four QSOs, the account's fields ahead of the first
    EXPECT_EQ(records->front().at("EQSL_USER"), "JA1ZZZ");
    std::vector<QByteArray> calls;
    for (const auto& record : *records)
        calls.push_back(record.at("CALL"));
    EXPECT_EQ(calls, (std::vector<QByteArray>{"JA1QXA", "JH2WQZ/P", "KH0/JE3KYV", "JR1ABC"}));
    EXPECT_EQ(records->back().at("QSLMSG"), "TNX QSO 73");
    EXPECT_EQ(records->back().at("TIME_ON"), "0000");

    EXPECT_EQ(window->windowTitle(), kUploadCaption);
    EXPECT_EQ(window->brwWebBrowser->url().toString(), service.address());
    EXPECT_TRUE(pageShows(*window, QStringLiteral("3 out of 3"))) << "the reply is not shown";
}

// While the service takes its time, every tick shows the connecting caption and blinks the logo.
TEST_F(BrowserTest, BlinksTheLogoWhileTheServiceIsSlow) {
    StandInService service(kReply, 3000);
    writeUploadPage(pagePath(), service.address());
    auto window = openWindow(service.address(), pagePath());

    struct Tick {
        bool busy;
        QString caption;
        bool logoShown;
    };
    std::vector<Tick> ticks;
    bool recording = false;
    // Connected after the window's own handler, so each entry is what that tick left.
    QObject::connect(&window->timTimer, &QTimer::timeout, window.get(), [&] {
        if (recording)
            ticks.push_back({window->brwWebBrowser->Busy(), window->windowTitle(), window->Text1->isVisible()});
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Text1->isVisible(); }, 5000));

    recording = true;
    press(*window, QStringLiteral("input[type=submit]"));
    ASSERT_TRUE(waitForLoads(*window, 1));
    const std::size_t ticksBeforeReply = ticks.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() > ticksBeforeReply; }, 5000));

    std::vector<Tick> busy;
    for (const Tick& t : ticks)
        if (t.busy) busy.push_back(t);
    ASSERT_GE(busy.size(), 2u) << "the reply came before two ticks";
    bool expectShown = false; // the logo was shown when the post began
    for (const Tick& t : busy) {
        EXPECT_EQ(t.caption, kConnectingCaption);
        EXPECT_EQ(t.logoShown, expectShown);
        expectShown = !expectShown;
    }
    EXPECT_FALSE(ticks.back().busy);
    EXPECT_TRUE(ticks.back().logoShown);
    EXPECT_EQ(ticks.back().caption, kUploadCaption);
}

TEST_F(BrowserTest, EmptyStartingAddressOpensNothing) {
    StandInService service(kReply);
    writeUploadPage(pagePath(), service.address());
    auto window = openWindow(service.address(), QString());
    QSignalSpy ticks(&window->timTimer, &QTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 2; }, 5000)) << "the timer does not tick";

    EXPECT_EQ(window->cboAddress->currentText(), QStringLiteral("END!"));
    EXPECT_EQ(window->cboAddress->count(), 0);
    EXPECT_TRUE(window->windowTitle().isEmpty());
    EXPECT_TRUE(window->Text1->isVisible());
    EXPECT_TRUE(window->brwWebBrowser->url().isEmpty());
    EXPECT_EQ(service.connections(), 0);
    EXPECT_TRUE(QFile::exists(pagePath()));
}

// However the window ends before the upload, the page with the password goes.
enum class WindowEnd { Closed, Destroyed, ProgramQuits };

class WindowEndTest : public BrowserTest, public ::testing::WithParamInterface<WindowEnd> {};

TEST_P(WindowEndTest, DeletesThePageBeforeAnySubmit) {
    StandInService service(kReply);
    writeUploadPage(pagePath(), service.address());
    auto window = openWindow(service.address(), pagePath());
    ClosedSignals closed(*window, pagePath());
    ASSERT_TRUE(QFile::exists(pagePath()));

    switch (GetParam()) {
    case WindowEnd::Closed:
        window->close();
        // Once, telling that nothing was posted, and only after the page is gone.
        EXPECT_EQ(closed.heard, (std::vector<std::pair<reply::UploadOutcome::Kind, bool>>{
                                    {reply::UploadOutcome::Kind::NotPosted, false}}));
        break;
    case WindowEnd::Destroyed:
        window.reset();
        break;
    case WindowEnd::ProgramQuits:
        ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        break;
    }
    EXPECT_FALSE(QFile::exists(pagePath()));
    EXPECT_TRUE(service.requests().empty());
}

const char* endName(WindowEnd end) {
    switch (end) {
    case WindowEnd::Closed:
        return "Closed";
    case WindowEnd::Destroyed:
        return "Destroyed";
    case WindowEnd::ProgramQuits:
        return "ProgramQuits";
    }
    return "Unknown";
}

void PrintTo(WindowEnd end, std::ostream* os) {
    *os << endName(end);
}

INSTANTIATE_TEST_SUITE_P(Ends, WindowEndTest,
                         ::testing::Values(WindowEnd::Closed, WindowEnd::Destroyed, WindowEnd::ProgramQuits),
                         [](const auto& info) { return std::string(endName(info.param)); });

TEST_F(BrowserTest, ClosingWithThePageAlreadyGoneStillSaysItClosed) {
    StandInService service(kReply);
    writeUploadPage(pagePath(), service.address());
    auto window = openWindow(service.address(), pagePath());
    ClosedSignals closed(*window, pagePath());
    ASSERT_TRUE(QFile::remove(pagePath()));
    window->close();
    EXPECT_EQ(closed.heard.size(), 1u);
    // A second close (the window is already unloaded) says nothing more.
    window->close();
    EXPECT_EQ(closed.heard.size(), 1u);
}

// The next run's page is written to the same path while the closed window may still wait for deletion.
TEST_F(BrowserTest, ClosedWindowLeavesTheNextPageAlone) {
    StandInService service(kReply);
    writeUploadPage(pagePath(), service.address());
    auto first = openWindow(service.address(), pagePath());
    first->close();
    ASSERT_FALSE(QFile::exists(pagePath()));

    writeUploadPage(pagePath(), service.address());
    auto second = openWindow(service.address(), pagePath());
    first.reset();
    EXPECT_TRUE(QFile::exists(pagePath())) << "the closed window removed the next run's page";
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_FALSE(QFile::exists(pagePath())) << "the open window's page must still go at the end";
}

// What a reply may try in order to take the window (and the password's page) elsewhere.
struct EscapeCase {
    const char* name;
    QByteArray (*reply)(const QString& elsewhere);
    const char* press; // the element the user then clicks, if any
};

const EscapeCase kEscapes[] = {
    {"LinkClicked",
     [](const QString& to) { return StandInService::htmlResponse("<a id=away href=\"" + to.toUtf8() + "\">away</a>"); },
     "#away"},
    {"LinkToNewWindow",
     [](const QString& to) {
         return StandInService::htmlResponse("<a id=away target=_blank href=\"" + to.toUtf8() + "\">away</a>");
     },
     "#away"},
    {"FormPostedElsewhere",
     [](const QString& to) {
         return StandInService::htmlResponse("<form method=post action=\"" + to.toUtf8() +
                                             "\"><input type=hidden name=x value=1><input id=go type=submit></form>");
     },
     "#go"},
    {"RefreshElsewhere",
     [](const QString& to) {
         return StandInService::htmlResponse("<meta http-equiv=refresh content=\"0; url=" + to.toUtf8() + "\">");
     },
     nullptr},
    {"RedirectElsewhere",
     [](const QString& to) {
         return "HTTP/1.1 302 Found\r\nLocation: " + to.toUtf8() + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
     },
     nullptr},
    {"ResourcesElsewhere",
     [](const QString& to) {
         const QByteArray at = to.toUtf8();
         return StandInService::htmlResponse("<img src=\"" + at + "a.png\"><iframe src=\"" + at +
                                             "f\"></iframe><link rel=stylesheet href=\"" + at + "s.css\">");
     },
     nullptr},
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class EscapeTest : public BrowserTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeTest, NothingReachesAnotherHost) {
    // Another port on the loopback address is another host as far as the window is concerned.
    StandInService elsewhere(kReply);
    StandInService service(GetParam().reply(elsewhere.address(QStringLiteral("/"))));
    writeUploadPage(pagePath(), service.address());
    auto window = openWindow(service.address(), pagePath());

    press(*window, QStringLiteral("input[type=submit]"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.requests().empty(); }, 20000));
    waitForLoads(*window, 1);
    if (GetParam().press) press(*window, QString::fromLatin1(GetParam().press));
    QTest::qWait(1500); // room for whatever the reply would set off

    EXPECT_EQ(elsewhere.connections(), 0);
    EXPECT_NE(window->brwWebBrowser->url().port(), QUrl(elsewhere.address()).port());
    EXPECT_FALSE(window->brwWebBrowser->Busy()) << window->brwWebBrowser->url().toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Replies, EscapeTest, ::testing::ValuesIn(kEscapes),
                         [](const auto& info) { return std::string(info.param.name); });

// The window's own start opens only the page itself or the upload host.
TEST_F(BrowserTest, StartingAddressElsewhereIsNotOpened) {
    StandInService service(kReply);
    StandInService elsewhere(kReply);
    const QString otherFile = QString::fromStdString((m_home.runtime() / "other.htm").string());
    writeUploadPage(otherFile, service.address());
    writeUploadPage(pagePath(), service.address());

    for (const QString& start : {elsewhere.address(), otherFile, QUrl::fromLocalFile(otherFile).toString()}) {
        SCOPED_TRACE(start.toStdString());
        frmBrowser window(pagePath(), service.address());
        window.setStartingAddress(start);
        QSignalSpy ticks(&window.timTimer, &QTimer::timeout);
        window.show();
        ASSERT_TRUE(ticks.wait(5000));
        EXPECT_TRUE(window.brwWebBrowser->url().isEmpty());
        EXPECT_EQ(window.cboAddress->currentText(), start);
    }
    EXPECT_EQ(elsewhere.connections(), 0);
}

struct RuleCase {
    const char* address;
    bool allowed;
};

TEST(AddressRuleTest, AllowsOnlyThePageAndTheUploadOrigin) {
    const browser::AddressRule rule(QStringLiteral("/run/user/1000/ortolan/upload.htm"),
                                    QStringLiteral("https://www.eqsl.cc/qslcard/importADIF.cfm"));
    const RuleCase cases[] = {
        {"file:///run/user/1000/ortolan/upload.htm", true},
        {"file:///run/user/1000/ortolan/./x/../upload.htm", true},
        {"file:///run/user/1000/ortolan/upload.htm#top", true},
        {"file:///run/user/1000/ortolan/other.htm", false},
        {"file:///run/user/1000/ortolan/", false},
        {"file:///etc/passwd", false},
        {"https://www.eqsl.cc/qslcard/importADIF.cfm", true},
        {"https://WWW.EQSL.CC/qslcard/Other.cfm?x=1", true},
        {"https://www.eqsl.cc:443/", true},
        {"https://www.eqsl.cc:8443/", false},
        {"http://www.eqsl.cc/qslcard/importADIF.cfm", false},
        {"https://user:pw@www.eqsl.cc/", false},
        {"https://eqsl.cc/", false},
        {"https://www.eqsl.cc.example.net/", false},
        {"data:text/html,hello", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const RuleCase& c : cases)
        EXPECT_EQ(rule.allows(QUrl(QString::fromLatin1(c.address))), c.allowed) << c.address;
}

// What the engine reports of a failed load, as the strip tells it (codes as the engine has them).
TEST(LoadFailureTest, EachEngineFailureHasItsReason) {
    using Domain = QWebEngineLoadingInfo::ErrorDomain;
    using Failure = reply::LoadFailure;
    const struct {
        Domain domain;
        int code;
        std::optional<Failure> told;
    } cases[] = {
        {QWebEngineLoadingInfo::NoErrorDomain, 0, std::nullopt},
        {QWebEngineLoadingInfo::HttpStatusCodeDomain, 200, std::nullopt}, // the engine's word for a plain success
        {QWebEngineLoadingInfo::HttpStatusCodeDomain, 302, std::nullopt},
        {QWebEngineLoadingInfo::HttpStatusCodeDomain, 404, Failure::Http},
        {QWebEngineLoadingInfo::HttpStatusCodeDomain, 503, Failure::Http},
        {QWebEngineLoadingInfo::ConnectionErrorDomain, -102, Failure::Connection}, // refused
        {QWebEngineLoadingInfo::ConnectionErrorDomain, -106, Failure::Connection}, // no network
        {QWebEngineLoadingInfo::ConnectionErrorDomain, -105, Failure::HostNotFound},
        {QWebEngineLoadingInfo::ConnectionErrorDomain, -137, Failure::HostNotFound},
        {QWebEngineLoadingInfo::DnsErrorDomain, -802, Failure::HostNotFound},
        {QWebEngineLoadingInfo::ConnectionErrorDomain, -118, Failure::TimedOut},
        {QWebEngineLoadingInfo::InternalErrorDomain, -7, Failure::TimedOut},
        {QWebEngineLoadingInfo::CertificateErrorDomain, -202, Failure::Certificate}, // unknown authority
        {QWebEngineLoadingInfo::CertificateErrorDomain, -201, Failure::Certificate}, // expired
        {QWebEngineLoadingInfo::HttpErrorDomain, -324, Failure::Connection},         // closed without an answer
        {QWebEngineLoadingInfo::InternalErrorDomain, -3, std::nullopt},              // replaced or stopped
        {QWebEngineLoadingInfo::InternalErrorDomain, -20, Failure::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.domain) + " " + std::to_string(c.code));
        EXPECT_EQ(browser::loadFailureOf(c.domain, c.code), c.told);
    }
}

struct LayoutCase {
    int innerWidth, innerHeight;     // twips
    int browserWidth, browserHeight; // twips, and the address box's width is the browser's
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.innerWidth << "x" << c.innerHeight << " twips";
}

class LayoutTest : public BrowserTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, OnlyTheBrowserAndAddressBoxFollowTheSize) {
    StandInService service(kReply);
    auto window = openWindow(service.address(), QString());
    // At the opening size every control of the design has its place and size, the strip below them.
    EXPECT_EQ(window->brwWebBrowser->geometry(), ui::twipsRect(45, 1200, 7680, 3855));
    const LayoutCase c = GetParam();
    window->resize(ui::twips(c.innerWidth), ui::twips(c.innerHeight));
    const QRect browser = window->brwWebBrowser->geometry();
    EXPECT_EQ(browser.topLeft(), QPoint(ui::twips(45), ui::twips(1200)));
    EXPECT_NEAR(browser.width(), ui::twips(c.browserWidth), 1);
    EXPECT_NEAR(browser.height(), ui::twips(c.browserHeight), 1);
    EXPECT_NEAR(window->cboAddress->width(), ui::twips(c.browserWidth), 1);
    EXPECT_EQ(window->tbToolBar->geometry(), QRect(0, 0, window->width(), ui::twips(735)));
    EXPECT_EQ(window->picAddress->geometry(), QRect(0, ui::twips(735), window->width(), ui::twips(315)));
    // The reply's strip: under the browser, as wide, always its own height.
    const QRect strip = window->replySummary()->geometry();
    EXPECT_EQ(strip.left(), browser.left());
    EXPECT_EQ(strip.width(), browser.width());
    EXPECT_NEAR(strip.top(), browser.top() + browser.height() + ui::twips(120), 1);
    EXPECT_NEAR(strip.height(), ui::twips(1200), 1);
}

// The strip takes 120 + 1200 twips under the browser; the window opens that much taller, so the
// browser has its design size at the opening size (the second case).
INSTANTIATE_TEST_SUITE_P(Sizes, LayoutTest,
                         ::testing::Values(LayoutCase{10000, 7000, 9930, 4430}, LayoutCase{7750, 6425, 7680, 3855},
                                           // smaller than the margins: the sizes stop at zero
                                           LayoutCase{60, 900, 0, 0}),
                         [](const auto& info) {
                             return std::to_string(info.param.innerWidth) + "x" +
                                    std::to_string(info.param.innerHeight);
                         });

// A page of more than the 2 MB that the engine takes as handed-over content opens all the same.
TEST_F(BrowserTest, OversizedPageIsStillOpened) {
    StandInService service(kReply);
    QDir().mkpath(QFileInfo(pagePath()).absolutePath());
    QFile page(pagePath());
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(QByteArray::fromStdString(*platform::encodeWindows31J(u"<HTML><BODY>アップロード開始<!--")));
    page.write(QByteArray(2 * 1024 * 1024, 'x'));
    page.write("--></BODY></HTML>\r\n");
    page.close();

    auto window = openWindow(service.address(), pagePath());
    EXPECT_EQ(window->windowTitle(), kUploadCaption);
    EXPECT_TRUE(pageShows(*window, QStringLiteral("アップロード開始")));
}

// The address box (hidden in ordinary use) opens what it holds when the user presses Enter in it,
// within the window's rule like any other address.
TEST_F(BrowserTest, EnterInTheAddressBoxOpensTheTypedAddress) {
    StandInService service(kReply);
    StandInService elsewhere(kReply);
    writeUploadPage(pagePath(), service.address());
    auto window = openWindow(service.address(), pagePath());
    QLineEdit* box = window->cboAddress->lineEdit();

    // Typing alone opens nothing; each key lands in the box.
    const QString away = elsewhere.address(QStringLiteral("/away"));
    box->selectAll();
    QTest::keyClicks(box, away);
    EXPECT_EQ(window->cboAddress->currentText(), away);
    QTest::keyClick(box, Qt::Key_Return);
    QTest::qWait(1000);
    EXPECT_EQ(elsewhere.connections(), 0) << "an address off the upload host was opened";
    EXPECT_TRUE(window->brwWebBrowser->url() == browser::pageSchemeUrl());

    const QString typed = service.address(QStringLiteral("/typed?x=1"));
    box->selectAll();
    QTest::keyClicks(box, typed);
    QTest::qWait(300);
    EXPECT_TRUE(service.requests().empty()) << "typing without Enter opened the address";
    QTest::keyClick(box, Qt::Key_Enter); // the keypad's Enter as well as Return
    ASSERT_TRUE(waitForLoads(*window, 1));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests().front().method, "GET");
    EXPECT_EQ(service.requests().front().path, "/typed?x=1");
    EXPECT_EQ(window->brwWebBrowser->url().toString(), typed);
    EXPECT_TRUE(pageShows(*window, QStringLiteral("3 out of 3")));
    EXPECT_TRUE(window->timTimer.isActive());
    EXPECT_EQ(window->cboAddress->count(), 1) << "Enter must not add the typed text to the list";
}

// Choosing the listed address (the page the window opened with) opens it again, here after the
// service's reply has taken its place.
TEST_F(BrowserTest, ChoosingFromTheAddressListOpensTheChosenAddress) {
    StandInService service(kReply);
    writeUploadPage(pagePath(), service.address());
    auto window = openWindow(service.address(), pagePath());
    press(*window, QStringLiteral("input[type=submit]"));
    ASSERT_TRUE(waitForLoads(*window, 1));
    ASSERT_TRUE(pageShows(*window, QStringLiteral("3 out of 3")));
    ASSERT_EQ(window->cboAddress->count(), 1);
    ASSERT_EQ(window->cboAddress->itemText(0), pagePath());

    // The box is hidden in ordinary use; shown here so that its list can open under the mouse.
    QComboBox* box = window->cboAddress;
    box->show();
    box->setEditText(QStringLiteral("typed but not chosen"));
    box->showPopup();
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QRect item = list->visualRect(list->model()->index(0, 0));
    QSignalSpy loads(window->brwWebBrowser, &browser::WebBrowser::DownloadComplete);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    ASSERT_TRUE(loads.wait(20000)) << "choosing from the list opened nothing";
    EXPECT_EQ(box->currentText(), pagePath());
    EXPECT_TRUE(window->brwWebBrowser->url() == browser::pageSchemeUrl());
    EXPECT_TRUE(pageShows(*window, QStringLiteral("下のボタンをクリックし")));
    EXPECT_EQ(service.requests().size(), 1u) << "only the one post reached the service";
}
