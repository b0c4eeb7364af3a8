// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows program driven as a user drives it: settings for the sample export and a demo
// account, Execute in the main window, 「アップロード開始」 in the upload window, the reply read,
// the window closed, Exit. The service is whatever listens at --address (the end-to-end test's
// stand-in on 127.0.0.1); the test on the Linux side checks what arrived there.
//
//   upload_user_run --address URL --examples DIR [--trust CERT.pem] [--shots DIR]
//
// --trust adds the stand-in's throwaway certificate to this user's trusted roots first: only ever
// in a Wine prefix of the test's own. --shots saves a picture of each window as the user sees it.

#include "browser/upload_window_interface.h"
#include "convert/sent_record.h"
#include "mainwin/frmstartftp.h"
#include "mainwin/module1.h"
#include "platform/files.h"
#include "settings/frmsetteiftp.h"
#include "settings/settings_store.h"
#include "ui/text.h"
#include "upload_window_lookup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSslCertificate>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <windows.h>

#include <wincrypt.h>

namespace {

void say(const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

int fail(const QString& text) {
    std::fputs((QStringLiteral("upload_user_run: ") + text + QLatin1Char('\n')).toUtf8().constData(), stderr);
    return 1;
}

bool trustRoot(const QString& pemFile) {
    QFile file(pemFile);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray der = QSslCertificate(file.readAll()).toDer();
    if (der.isEmpty()) return false;
    return CertAddEncodedCertificateToSystemStoreW(L"ROOT", reinterpret_cast<const BYTE*>(der.constData()),
                                                   static_cast<DWORD>(der.size())) != FALSE;
}

// What a person sees of the window: the screen's pixels where it stands, else its own rendering.
void shoot(QWidget* window, const QString& folder, const QString& name) {
    if (folder.isEmpty()) return;
    QTest::qWait(500); // let the last paint reach the screen
    QPixmap shot;
    if (QScreen* screen = window->screen(); screen && QGuiApplication::platformName() == QLatin1String("windows")) {
        const QRect frame = window->frameGeometry();
        shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }
    if (shot.isNull()) shot = window->grab();
    const QString path = QDir(folder).absoluteFilePath(name);
    say(shot.save(path) ? QStringLiteral("Screenshot: ") + path : QStringLiteral("Screenshot FAILED: ") + path);
}

// The shown window of that class: the main window is made anew each time the settings window
// hands back to it.
template <typename Window> Window* shown() {
    Window* found = nullptr;
    static_cast<void>(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<Window*>(w); window && window->isVisible()) found = window;
        }
        return found != nullptr;
    }));
    return found;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ortolan"));
    QCommandLineParser parser;
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("upload address"),
                                     QStringLiteral("URL"));
    const QCommandLineOption examples(QStringLiteral("examples"), QStringLiteral("sample folder"),
                                      QStringLiteral("DIR"));
    const QCommandLineOption trust(QStringLiteral("trust"), QStringLiteral("root to trust"), QStringLiteral("PEM"));
    const QCommandLineOption shots(QStringLiteral("shots"), QStringLiteral("screenshot folder"), QStringLiteral("DIR"));
    parser.addOptions({address, examples, trust, shots});
    parser.process(app);
    const QString shotDir = parser.value(shots);
    if (!shotDir.isEmpty()) QDir().mkpath(shotDir);
    if (parser.isSet(trust) && !trustRoot(parser.value(trust))) {
        return fail(QStringLiteral("the certificate could not be trusted"));
    }

    Module1 module;
    module.uploadAddress = parser.value(address).toStdString();
    settings::Settings& s = module.settings;
    for (const auto& step : {&settings::windir_get, &settings::buildPaths}) {
        if (const auto done = step(s); !done) return fail(ui::fromCore(done.message()));
    }
    s.strInFile = QDir(parser.value(examples)).absoluteFilePath(QStringLiteral("sample-log.csv")).toStdU16String();
    s.strUsr = u"JA1DEMO";
    s.strPwd = u"demo&\"<pass>";
    if (const auto saved = settings::ini_save(s); !saved) return fail(ui::fromCore(saved.message()));
    // Every run is the account's first, sending the whole sample: a record kept in the prefix by
    // an earlier run would leave nothing new to send.
    if (const auto folder = platform::pathFromText(s.strWinDir)) {
        if (const auto record = convert::sentRecordPath(*folder, s.strUsr)) {
            std::error_code ignored;
            std::filesystem::remove(*record, ignored);
        }
    }

    frmstartftp* main = module.Main();
    if (!main || !QTest::qWaitForWindowExposed(main)) return fail(QStringLiteral("the main window did not open"));
    say(QStringLiteral("Main window: ") + main->ip_status->text().trimmed());
    shoot(main, shotDir, QStringLiteral("windows-main.png"));

    if (!shotDir.isEmpty()) {
        QTest::mouseClick(main->Command1, Qt::LeftButton); // 設定
        auto* settingsWindow = shown<Frmsetteiftp>();
        if (!settingsWindow) return fail(QStringLiteral("the settings window did not open"));
        shoot(settingsWindow, shotDir, QStringLiteral("windows-settings.png"));
        // 参照 opens the system's open-file dialog, modal: the picture is taken, and the dialog
        // cancelled, from inside its own message loop.
        if (auto* browse = settingsWindow->findChild<QPushButton*>(QStringLiteral("path_sw1"))) {
            QTimer::singleShot(2000, [&] {
                if (QScreen* screen = QGuiApplication::primaryScreen()) {
                    const QString path = QDir(shotDir).absoluteFilePath(QStringLiteral("windows-open-dialog.png"));
                    say(screen->grabWindow(0).save(path) ? QStringLiteral("Screenshot: ") + path
                                                         : QStringLiteral("Screenshot FAILED: ") + path);
                }
                if (auto* dialog = settingsWindow->findChild<QFileDialog*>(QStringLiteral("openFileDialog"))) {
                    dialog->reject();
                }
            });
            QTest::mouseClick(browse, Qt::LeftButton);
        }
        auto* cancel = settingsWindow->findChild<QPushButton*>(QStringLiteral("Command2"));
        if (!cancel) return fail(QStringLiteral("the settings window has no Cancel button"));
        QTest::mouseClick(cancel, Qt::LeftButton); // キャンセル
        main = shown<frmstartftp>();
        if (!main) return fail(QStringLiteral("the main window did not come back from the settings"));
    }

    QTest::mouseClick(main->cmdOK, Qt::LeftButton); // 実　行
    browser::UploadWindow* upload = testing_support::shownUploadWindow();
    auto* button = upload ? upload->findChild<QPushButton*>(QStringLiteral("cmdUpload")) : nullptr;
    auto* strip = upload ? upload->findChild<QPlainTextEdit*>(QStringLiteral("replySummary")) : nullptr;
    if (!button || !strip) return fail(QStringLiteral("Execute did not open the upload window"));
    if (!QTest::qWaitForWindowExposed(upload) || !button->isEnabled()) {
        return fail(QStringLiteral("the upload window shows nothing to send: ") + strip->toPlainText());
    }
    say(QStringLiteral("Upload window: %1").arg(upload->windowTitle()));
    shoot(upload, shotDir, QStringLiteral("windows-upload.png"));

    QTest::mouseClick(button, Qt::LeftButton); // アップロード開始
    if (!QTest::qWaitFor([&] { return !strip->toPlainText().isEmpty(); }, 60000)) {
        return fail(QStringLiteral("no reply was told"));
    }
    say(QStringLiteral("The window says:\n") + strip->toPlainText());
    shoot(upload, shotDir, QStringLiteral("windows-reply.png"));
    const bool replied = !button->isEnabled(); // a failure leaves the button for another try

    upload->close();
    if (!QTest::qWaitFor([&] { return main->isVisible(); }, 5000)) {
        return fail(QStringLiteral("the main window did not come back"));
    }
    const bool pageGone = !QFile::exists(ui::fromCore(s.strHtmFile));
    say(QStringLiteral("Main window after the run: ") + main->ip_status->text().trimmed());
    say(pageGone ? QStringLiteral("The upload page is gone.") : QStringLiteral("The upload page is still there!"));
    QTest::mouseClick(main->Cmdcancel, Qt::LeftButton); // 終了
    return replied && pageGone ? 0 : 1;
}
