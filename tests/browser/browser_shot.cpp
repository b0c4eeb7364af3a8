// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the upload window on a page of the test export, as the program does after a run, and
// saves a picture of it: browser_shot <out.png> [--stay | --reply | --chain | --run]. With --stay the
// window stays open (to try ending the program from outside) and the page's path is printed. With
// --reply the page's button is pressed first, a stand-in for the service on 127.0.0.1 answers with
// two duplicates and a refusal, and the picture shows the reply and its strip. With --chain the run
// has three pages (the export's QSOs, the second page sent twice), posted after the one press as
// the main window asks for each, a second apart; the picture shows the last reply and the sum.
// --run is that run as a user sees it, five seconds between posts and two earlier refusals left
// out, in three pictures with the window's title drawn above (no window manager draws one here):
// <out> while page 3 waits, <out>-sum.png at the end, <out>-refusals.png the refusals' list.
#include "browser/frmbrowser.h"
#include "browser/web_browser.h"
#include "demo/page_driver.h"
#include "demo/stand_in_service.h"
#include "platform/engine_environment.h"
#include "temp_home.h"
#include "upload_page_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

QPixmap picture(QWidget& window) {
    QPixmap shot = window.screen()->grabWindow(window.winId());
    if (shot.isNull() || shot.width() < window.width() / 2) shot = window.grab();
    return shot;
}

// The picture under a plain title bar that carries the window's title.
QPixmap titled(QWidget& window) {
    const QPixmap shot = picture(window);
    const int bar = 28;
    QPixmap out(shot.width(), shot.height() + bar);
    out.fill(QColor(0x3A, 0x4A, 0x6A));
    QPainter painter(&out);
    painter.drawPixmap(0, bar, shot);
    painter.setPen(Qt::white);
    QFont font = QApplication::font();
    font.setPointSize(10);
    painter.setFont(font);
    painter.drawText(QRect(10, 0, out.width() - 20, bar), Qt::AlignLeft | Qt::AlignVCenter, window.windowTitle());
    return out;
}

void save(const QPixmap& shot, const QString& path) {
    if (!shot.save(path)) std::fprintf(stderr, "could not save %s\n", qPrintable(path));
}

QString beside(const char* out, const char* suffix) {
    QString path = QString::fromLocal8Bit(out);
    if (path.endsWith(QStringLiteral(".png"))) path.chop(4);
    return path + QLatin1String(suffix);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: browser_shot <out.png> [--stay | --reply | --chain | --run]\n");
        return 2;
    }
    const bool stay = argc > 2 && QByteArray(argv[2]) == "--stay";
    const bool run = argc > 2 && QByteArray(argv[2]) == "--run";
    const bool chain = run || (argc > 2 && QByteArray(argv[2]) == "--chain");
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
        window.setPaging(3, std::chrono::seconds(run ? 5 : 1));
        QObject::connect(&window, &browser::UploadWindow::pageAnswered, &window, [&](int pageNumber) {
            answered = pageNumber;
            if (pageNumber >= 3) return;
            testing_support::writeUploadPage(page, upload, pages[pageNumber].first, pages[pageNumber].second);
            window.postNextPage(pageNumber + 1);
            // Page 3 waits for the interval: the title counts it down.
            if (run && pageNumber == 2) {
                QTimer::singleShot(500, &window, [&] { save(titled(window), QString::fromLocal8Bit(argv[1])); });
            }
        });
    }
    if (run) {
        window.setEarlierRefusals(
            {{QStringLiteral("2001/05/02 21:15 JST"), QStringLiteral("JA1DAA"), QStringLiteral("20m"),
              QStringLiteral("FT2"), QStringLiteral("Bad Mode: FT2"), QStringLiteral("2026/12/13")},
             {QStringLiteral("2001/05/06 08:05 JST"), QStringLiteral("JR3XYZ"), QString(), QStringLiteral("CW"),
              QStringLiteral("Bad Band/Freq: 99M"), QStringLiteral("2026/12/13")}});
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
    if (run) {
        QTest::qWait(500);
        save(titled(window), beside(argv[1], "-sum.png"));
        auto* line =
            static_cast<browser::EarlierRefusalsLine*>(window.findChild<QLabel*>(QStringLiteral("earlierRefusals")));
        QDialog* list = line->openList();
        if (!QTest::qWaitForWindowExposed(list)) return 1;
        QTest::qWait(300);
        save(titled(*list), beside(argv[1], "-refusals.png"));
        return 0;
    }
    // A moment for the engine to paint what it has loaded.
    QTimer::singleShot(500, &app, [&] {
        save(picture(window), QString::fromLocal8Bit(argv[1]));
        if (stay) {
            std::printf("%s\n", qPrintable(page));
            std::fflush(stdout);
        } else {
            app.quit();
        }
    });
    return app.exec();
}
