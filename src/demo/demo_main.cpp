// SPDX-License-Identifier: GPL-3.0-or-later
// The demo: Ortolan's real windows with settings of its own, uploading the sample export to a
// stand-in for the service on 127.0.0.1, as a user would press the buttons. It saves screenshots
// of what it shows, says what the window told of the reply, and checks that the stand-in received
// exactly the export's ADIF text.
//
//   ortolan_demo --examples DIR --out DIR
//
// XDG_CONFIG_HOME and XDG_RUNTIME_DIR must name folders of the demo's own (scripts/demo does so).

#include "browser/upload_window_interface.h"
#include "platform/engine_environment.h"
#include "demo/page_driver.h"
#include "demo/stand_in_service.h"
#include "mainwin/frmstartftp.h"
#include "mainwin/module1.h"
#include "platform/codepage.h"
#include "settings/settings_store.h"
#include "ui/text.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <cstdio>
#include <optional>

namespace {

const QString kDemoUser = QStringLiteral("JA1DEMO");
const QString kDemoPassword = QStringLiteral("demo&\"<pass>");

void say(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int fail(const QString& text) {
    std::fputs((QStringLiteral("demo: ") + text + QLatin1Char('\n')).toUtf8().constData(), stderr);
    return 1;
}

// What a person sees of the window: the screen's pixels where it stands, else its own rendering.
bool screenshot(QWidget* window, const QString& path) {
    QTest::qWait(300); // let the last paint reach the screen
    QPixmap shot;
    if (QScreen* screen = window->screen(); screen && QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QRect frame = window->frameGeometry();
        shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }
    if (shot.isNull()) {
        shot = window->grab();
    }
    return shot.save(path);
}

// The upload window comes from its plugin, as in the program, so it is known by its interface.
browser::UploadWindow* openBrowserWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<browser::UploadWindow*>(w); window && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

// The ADIF text with the password replaced by asterisks, for printing.
QByteArray masked(QByteArray adif, const QByteArray& password) {
    return adif.replace(password, QByteArray(password.size(), '*'));
}

// The demo's own settings: the sample export and the demo account.
std::optional<QString> writeDemoSettings(settings::Settings& s, const QString& examples) {
    for (const auto& step : {&settings::windir_get, &settings::buildPaths}) {
        if (const auto done = step(s); !done) {
            return QString::fromStdU16String(done.message());
        }
    }
    s.strInFile = QDir(examples).absoluteFilePath(QStringLiteral("sample-log.csv")).toStdU16String();
    s.strUsr = kDemoUser.toStdU16String();
    s.strPwd = kDemoPassword.toStdU16String();
    if (const auto saved = settings::ini_save(s); !saved) {
        return ui::fromCore(saved.message());
    }
    return std::nullopt;
}

// Only the main window as it opens, for a look at its layout.
int shootMainWindow(const QString& examples, const QString& file) {
    Module1 module;
    if (auto error = writeDemoSettings(module.settings, examples)) {
        return fail(*error);
    }
    frmstartftp* main = module.Main();
    if (!main || !QTest::qWaitForWindowExposed(main) || !screenshot(main, file)) {
        return fail(QStringLiteral("the main window could not be shown"));
    }
    say(file);
    main->close();
    return 0;
}

int runDemo(const QString& examples, const QString& out) {
    // Answers as the service does, one of the sample's QSOs already in its log.
    demo::StandInService service(demo::StandInService::htmlResponse(
        "<!-- Reply form eQSL.cc ADIF Real-time Interface -->\r\n<HTML><BODY>"
        "Result: 19 out of 20 records added<BR>\r\n"
        "Warning: Y=2026 M=11 D=13 JH6ZWX 40M FT8 Bad record: Duplicate<BR>\r\n</BODY></HTML>\r\n"));
    if (!service.listening()) {
        return fail(QStringLiteral("the stand-in service could not listen on 127.0.0.1"));
    }
    QDir().mkpath(out);

    Module1 module;
    module.uploadAddress = service.address().toStdString();
    const settings::Settings& s = module.settings;
    if (auto error = writeDemoSettings(module.settings, examples)) {
        return fail(*error);
    }

    frmstartftp* main = module.Main();
    if (!main || !QTest::qWaitForWindowExposed(main)) {
        return fail(QStringLiteral("the main window did not open"));
    }
    say(QStringLiteral("Main window open: ") + main->ip_status->text().trimmed());

    QTest::mouseClick(main->cmdOK, Qt::LeftButton); // Execute
    browser::UploadWindow* browser = openBrowserWindow();
    auto* view = browser ? browser->findChild<QWebEngineView*>(QStringLiteral("brwWebBrowser")) : nullptr;
    if (!view) {
        return fail(QStringLiteral("Execute did not open the browser window"));
    }
    QSignalSpy loads(view, &QWebEngineView::loadFinished);
    if (!QTest::qWaitForWindowExposed(browser) || (loads.isEmpty() && !loads.wait(30000))) {
        return fail(QStringLiteral("the upload page did not load"));
    }
    const QString pageShot = out + QStringLiteral("/browser-page.png");
    screenshot(browser, pageShot);
    say(QStringLiteral("Upload page shown (caption \"%1\"): %2").arg(browser->windowTitle(), pageShot));

    const auto button = demo::elementCentre(view, QStringLiteral("input[type=submit]"));
    if (!button) {
        return fail(QStringLiteral("the page's button was not found"));
    }
    loads.clear();
    demo::clickInView(view, *button); // アップロード開始
    if (!QTest::qWaitFor([&] { return !service.requests().empty() && !loads.isEmpty(); }, 30000)) {
        return fail(QStringLiteral("the upload did not reach the stand-in service"));
    }
    // The reply told in Japanese, in the strip under the page.
    auto* strip = browser->findChild<QPlainTextEdit*>(QStringLiteral("replySummary"));
    if (!strip || !QTest::qWaitFor([&] { return !strip->toPlainText().isEmpty(); }, 10000)) {
        return fail(QStringLiteral("the reply was not told under the page"));
    }
    QTest::qWait(1100); // one tick of the window's timer: the logo steady again
    const QString replyShot = out + QStringLiteral("/browser-reply.png");
    screenshot(browser, replyShot);
    say(QStringLiteral("Reply shown (caption \"%1\"): %2").arg(browser->windowTitle(), replyShot));
    say(QStringLiteral("Under the reply the window says:\n") + strip->toPlainText());

    const QByteArray received = demo::formField(service.requests().back().body, "ADIFData");
    const QByteArray password =
        QByteArray::fromStdString(platform::encodeWindows31J(kDemoPassword.toStdU16String()).value_or(""));
    const auto text = platform::decodeWindows31J(masked(received, password).toStdString());
    say(QStringLiteral("The stand-in received this ADIF text (password masked):"));
    std::fputs(ui::fromCore(text.value_or(u"(not Windows-31J)")).toUtf8().constData(), stdout);

    QFile expectedFile(QDir(examples).absoluteFilePath(QStringLiteral("sample-upload.adi")));
    const QByteArray expected = expectedFile.open(QIODevice::ReadOnly) ? expectedFile.readAll() : QByteArray();
    const bool same = !expected.isEmpty() && received == expected;
    say(same ? QStringLiteral("Check: the upload is exactly the ADIF text of the sample export (%1 bytes).")
                   .arg(received.size())
             : QStringLiteral("Check FAILED: the upload differs from examples/sample-upload.adi."));

    browser->close(); // deletes the page
    if (!QTest::qWaitFor([&] { return main->isVisible(); }, 5000)) {
        return fail(QStringLiteral("the main window did not come back"));
    }
    const bool pageGone = !QFile::exists(ui::fromCore(s.strHtmFile));
    say(pageGone ? QStringLiteral("Browser window closed: the upload page was deleted.")
                 : QStringLiteral("The upload page is still there!"));
    const QString mainShot = out + QStringLiteral("/main-window.png");
    screenshot(main, mainShot);
    say(QStringLiteral("Main window after the run (\"%1\"): %2").arg(main->ip_status->text(), mainShot));

    // The reply added up, so the sent record now holds every QSO of the sample: a second Execute
    // finds nothing new, says so, and opens no window.
    QTest::mouseClick(main->cmdOK, Qt::LeftButton);
    const bool nothingNew = QTest::qWaitFor(
        [&] { return main->ip_status->text().contains(QStringLiteral("新しいQSOはありません")); }, 10000);
    const QString againShot = out + QStringLiteral("/main-window-nothing-new.png");
    screenshot(main, againShot);
    say(nothingNew && !openBrowserWindow()
            ? QStringLiteral("Execute again (\"%1\"): %2").arg(main->ip_status->text().trimmed(), againShot)
            : QStringLiteral("Execute again did not say that nothing is new!"));

    QTest::mouseClick(main->Cmdcancel, Qt::LeftButton); // Exit
    return same && pageGone && nothingNew ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    platform::prepareEngineEnvironment();
    QApplication app(argc, argv);
    platform::prepareEngineLoad();
    QApplication::setApplicationName(QStringLiteral("Ortolan demo"));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("examples"), QStringLiteral("Folder of the sample export."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the screenshots."), QStringLiteral("dir")});
    parser.addOption(
        {QStringLiteral("shot-main"), QStringLiteral("Only a screenshot of the main window."), QStringLiteral("file")});
    parser.process(app);
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME") || qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        return fail(QStringLiteral("XDG_CONFIG_HOME and XDG_RUNTIME_DIR must name the demo's own folders"));
    }
    int rc = 1;
    QTimer::singleShot(0, &app, [&] {
        const QString examples = parser.value(QStringLiteral("examples"));
        rc = parser.isSet(QStringLiteral("shot-main"))
                 ? shootMainWindow(examples, parser.value(QStringLiteral("shot-main")))
                 : runDemo(examples, parser.value(QStringLiteral("out")));
        app.exit(rc);
    });
    app.exec();
    return rc;
}
