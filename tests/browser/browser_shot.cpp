// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the upload window on a page of the test export, as the program does after a run, and
// saves a picture of it: browser_shot <out.png> [--stay | --reply | --chain]. With --stay the window
// stays open (to try ending the program from outside) and the page's path is printed. With --reply
// the page's button is pressed first, a stand-in for the service on 127.0.0.1 answers with two
// duplicates and a refusal, and the picture shows the reply and its strip. With --chain the run has
// three pages (the export's QSOs, the second page sent twice), posted after the one press as the
// main window asks for each, a second apart; the picture shows the last reply and the sum.
#include "browser/frmbrowser.h"
#include "browser/web_browser.h"
#include "demo/page_driver.h"
#include "demo/stand_in_service.h"
#include "platform/engine_environment.h"
#include "temp_home.h"
#include "upload_page_fixture.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: browser_shot <out.png> [--stay | --reply | --chain]\n");
        return 2;
    }
    const bool stay = argc > 2 && QByteArray(argv[2]) == "--stay";
    const bool chain = argc > 2 && QByteArray(argv[2]) == "--chain";
    const bool reply = chain || (argc > 2 && QByteArray(argv[2]) == "--reply");
    testing_support::TempHome home; // never the user's settings or runtime folder
    platform::prepareEngineEnvironment();
    QApplication app(argc, argv);

    std::unique_ptr<demo::StandInService> service;
    // Without a reply to show, the form's address is a loopback port where nothing listens.
    QString upload = QStringLiteral("http://127.0.0.1:9/qslcard/importADIF.cfm");
    demo::ServiceModel model;
    if (chain) {
        service = std::make_unique<demo::StandInService>(model.responder());
        upload = service->address();
    } else if (reply) {
        service = std::make_unique<demo::StandInService>(demo::StandInService::htmlResponse(
            "<!-- Reply form eQSL.cc ADIF Real-time Interface -->\r\n<HTML><BODY>"
            "Warning: Y=2001 M=05 D=03 JA1QXA 40M CW Bad record: Duplicate<BR>\r\n"
            "Warning: Y=2001 M=05 D=05 KH0/JE3KYV 15M FT8 Bad record: Duplicate<BR>\r\n"
            "Warning: Y=2001 M=05 D=04 JH2WQZ/P 20M A&amp;B Bad Mode: A&amp;B<BR>\r\n"
            "Result: 1 out of 4 records added<BR>\r\n</BODY></HTML>\r\n"));
        upload = service->address();
    }
    const QString page = QString::fromStdString((home.runtime() / "upload.htm").string());
    // The chain's pages: which of the export's QSOs each holds.
    const std::pair<std::size_t, std::size_t> pages[] = {{0, 2}, {2, 2}, {1, 2}};
    if (chain) {
        testing_support::writeUploadPage(page, upload, pages[0].first, pages[0].second);
    } else {
        testing_support::writeUploadPage(page, upload);
    }

    frmBrowser window(page, upload);
    int answered = 0;
    if (chain) {
        window.setPaging(3, std::chrono::seconds(1));
        QObject::connect(&window, &browser::UploadWindow::pageAnswered, &window, [&](int pageNumber) {
            answered = pageNumber;
            if (pageNumber >= 3) return;
            testing_support::writeUploadPage(page, upload, pages[pageNumber].first, pages[pageNumber].second);
            window.postNextPage(pageNumber + 1);
        });
    }
    window.setStartingAddress(page);
    QSignalSpy loads(window.brwWebBrowser, &browser::WebBrowser::DownloadComplete);
    window.show();
    if (!loads.wait(20000)) {
        std::fprintf(stderr, "the page did not load\n");
        return 1;
    }
    if (reply) {
        const auto button = demo::elementCentre(window.brwWebBrowser, QStringLiteral("input[type=submit]"));
        if (!button) {
            std::fprintf(stderr, "the page's button was not found\n");
            return 1;
        }
        demo::clickInView(window.brwWebBrowser, *button);
        const auto told = [&] { return chain ? answered == 3 : !window.replySummary()->toPlainText().isEmpty(); };
        if (!QTest::qWaitFor(told, 30000)) {
            std::fprintf(stderr, "the reply was not told\n");
            return 1;
        }
        QTest::qWait(1100); // a tick of the window's timer: the logo steady again
    }
    // A moment for the engine to paint what it has loaded.
    QTimer::singleShot(500, &app, [&] {
        QPixmap shot = window.screen()->grabWindow(window.winId());
        if (shot.isNull() || shot.width() < window.width() / 2) shot = window.grab();
        if (!shot.save(QString::fromLocal8Bit(argv[1]))) std::fprintf(stderr, "could not save the picture\n");
        if (stay) {
            std::printf("%s\n", qPrintable(page));
            std::fflush(stdout);
        } else {
            app.quit();
        }
    });
    return app.exec();
}
