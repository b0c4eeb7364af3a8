// SPDX-License-Identifier: GPL-3.0-or-later
// Timings of the program as a user meets it, on the platform Qt picks (offscreen, or X11 under
// Xvfb: `xvfb-run -a -s "-screen 0 1024x768x24" build/bench/mainwin_bench`):
//   start: from starting a process to the main window shown, and its resident memory when idle;
//     the process runs what main() runs (this program in its --child-start role);
//   Execute of 2000 QSOs: the click handler from press to return (read, page with its 2000
//     progress updates and repaints, browser window made and shown);
//   Execute to page shown: from the press to the engine's load finished, cold (the first in the
//     process, the engine starts then) and warm.
// --benchmark_min_time=... (as scripts/bench --brief passes) makes one short pass.

#include "bench_home.h"
#include "browser/upload_window_interface.h"
#include "platform/engine_environment.h"
#include "mainwin/frmstartftp.h"
#include "mainwin/module1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Settings and an export of `qsos` QSOs in a folder of the benchmark's own.
struct Home {
    QTemporaryDir dir;

    explicit Home(int qsos) {
        QDir(dir.path()).mkpath(QStringLiteral("config"));
        QDir(dir.path()).mkpath(QStringLiteral("runtime"));
        // Only a runtime folder of the user's alone is used.
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("runtime"))));
        const QString exportFile = dir.filePath(QStringLiteral("export.csv"));
        QFile file(exportFile);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::fromStdString(bench::exampleExport(qsos)));
        }
        file.close();
        bench::saveSettings(exportFile.toStdU16String());
    }
};

// The child: what main() does, then report when the window is shown and the memory once idle.
int childStart(QApplication& app) {
    Home home(0);
    Module1 module;
    module.anotherInstanceRunning = [] { return false; };
    frmstartftp* window = module.Main();
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        return 1;
    }
    std::puts("shown");
    std::fflush(stdout);
    QTest::qWait(1000);
    std::printf("rss %ld\n", residentKb());
    std::fflush(stdout);
    Q_UNUSED(app);
    return 0;
}

void measureStart(int runs) {
    std::vector<double> ms;
    std::vector<double> rss;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        QElapsedTimer clock;
        clock.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-start")});
        QByteArray out;
        while (!out.contains("shown") && child.waitForReadyRead(20000)) {
            out += child.readAllStandardOutput();
        }
        ms.push_back(clock.nsecsElapsed() / 1e6);
        child.waitForFinished(20000);
        out += child.readAllStandardOutput();
        const qsizetype at = out.indexOf("rss ");
        if (at >= 0) {
            rss.push_back(out.mid(at + 4).trimmed().toDouble() / 1024.0);
        }
    }
    std::printf("start to main window shown (%s): median %.1f ms of %d; idle resident memory %.1f MB\n",
                qPrintable(QGuiApplication::platformName()), median(ms), runs, median(rss));
}

// The upload window comes from its plugin, as in the program, so it is known by its interface.
browser::UploadWindow* browserWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<browser::UploadWindow*>(w); window && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

void measureExecute(int runs) {
    Home home(2000);
    Module1 module;
    module.anotherInstanceRunning = [] { return false; };
    frmstartftp* window = module.Main();
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        std::puts("the main window did not open");
        return;
    }
    std::vector<double> run;
    std::vector<double> click;
    std::vector<double> shown;
    QElapsedTimer clock;
    // The run's last status text marks the end of the page and its progress updates.
    QObject::connect(window->ip_status, &QLineEdit::textChanged, window, [&](const QString& text) {
        if (text == QStringLiteral("データ生成は正常に終了しました。")) {
            run.push_back(clock.nsecsElapsed() / 1e6);
        }
    });
    for (int i = 0; i < runs; ++i) {
        clock.start();
        QTest::mouseClick(window->cmdOK, Qt::LeftButton);
        click.push_back(clock.nsecsElapsed() / 1e6);
        browser::UploadWindow* browser = browserWindow();
        if (!browser) {
            std::puts("Execute did not open the browser window");
            return;
        }
        // Each finished load sets the window's caption to the upload caption. A running event loop
        // waits for it: the engine's own work is scheduled through it.
        double loadedAt = 0;
        QEventLoop loop;
        QObject::connect(browser, &QWidget::windowTitleChanged, &loop, [&](const QString& title) {
            if (!loadedAt && title.endsWith(QStringLiteral("アップロード"))) {
                loadedAt = clock.nsecsElapsed() / 1e6;
                loop.quit();
            }
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!loadedAt) {
            std::puts("the page did not load");
            return;
        }
        shown.push_back(loadedAt);
        if (i == 0) {
            std::printf("memory with the browser window open: %.1f MB resident in the program's own process\n",
                        residentKb() / 1024.0);
        }
        browser->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("Execute of 2000 QSOs, read and page with 2000 progress updates: first %.1f ms, median %.1f ms of %d\n",
                run.empty() ? 0.0 : run.front(), median(run), runs);
    std::printf("Execute of 2000 QSOs, the whole click (the browser window made and shown too): first %.1f ms, "
                "median %.1f ms\n",
                click.front(), median(click));
    std::printf("Execute to page shown, 2000 QSOs: cold %.1f ms, warm median %.1f ms\n", shown.front(),
                median(std::vector<double>(shown.begin() + 1, shown.end())));
    window->close();
}

} // namespace

int main(int argc, char* argv[]) {
    bool brief = false;
    bool child = false;
    for (int i = 1; i < argc; ++i) {
        brief |= QByteArray(argv[i]).startsWith("--benchmark_min_time");
        child |= QByteArray(argv[i]) == "--child-start";
    }
    platform::prepareEngineEnvironment();
    QApplication app(argc, argv);
    platform::prepareEngineLoad();
    QApplication::setQuitOnLastWindowClosed(false);
    if (child) {
        return childStart(app);
    }
    measureStart(brief ? 2 : 9);
    measureExecute(brief ? 2 : 6);
    return 0;
}
