// SPDX-License-Identifier: GPL-3.0-or-later
// Timings of the program as a user meets it, on the platform Qt picks (offscreen, or X11 under
// Xvfb: `xvfb-run -a -s "-screen 0 1024x768x24" build/bench/mainwin_bench`):
//   start: from starting a process to the main window shown, and its resident memory when idle;
//     the process runs what main() runs (this program in its --child-start role);
//   Execute of 2000 QSOs: the click handler from press to return (read, page with its 2000
//     progress updates and repaints, browser window made and shown);
//   Execute to page shown: from the press to the engine's load finished, cold (the first in the
//     process, the engine starts then) and warm;
//   Execute to page shown for a grown log: 100,000 QSOs of which the account's sent record holds
//     99,000 against 1,000 QSOs and no record (both pages send 1,000), warm, with their ratio.
// --benchmark_min_time=... (as scripts/bench --brief passes) makes one short pass; --grown-log
// measures the grown log alone, with more presses (for a profile of them).

#include "bench_home.h"
#include "browser/upload_window_interface.h"
#include "convert/log_table.h"
#include "convert/sent_record.h"
#include "convert/upload_run.h"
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
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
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

// QSO n of a log of some years, in Windows-31J: a call sign, day and minute of its own.
std::string grownLogLine(int n) {
    const auto digits = [](int value, int width) {
        std::u16string text(static_cast<std::size_t>(width), u'0');
        for (int i = width - 1; i >= 0; --i, value /= 10) {
            text[static_cast<std::size_t>(i)] = static_cast<char16_t>(u'0' + value % 10);
        }
        return text;
    };
    const int day = n / 1440;
    const std::u16string call = u"JA" + digits(n % 9 + 1, 1) + u"A" + std::u16string(1, u'A' + n / 9 % 26) +
                                std::u16string(1, u'A' + n / 234 % 26);
    const std::u16string date =
        u"20" + digits(10 + day / 336, 2) + u"/" + digits(day / 28 % 12 + 1, 2) + u"/" + digits(day % 28 + 1, 2);
    const std::u16string time = digits(n % 1440 / 60, 2) + u":" + digits(n % 60, 2);
    return *platform::encodeWindows31J(u"," + call + u",,\"タロウ\",\"東京都\",599,100,DP,599,599,7.025,CW,40m," +
                                       date + u"," + time + u"," + time + u",J," + std::u16string(16, u',') +
                                       u"\"ありがとうございました。ｱﾘｶﾞﾄｳ & 73\",\r\n");
}

// Settings and an export of `qsos` QSOs in a folder of the benchmark's own.
struct Home {
    QTemporaryDir dir;

    explicit Home(int qsos, int held = -1) {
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
            if (held < 0) {
                file.write(QByteArray::fromStdString(bench::exampleExport(qsos)));
            } else {
                for (int n = 0; n < qsos; ++n) {
                    file.write(QByteArray::fromStdString(grownLogLine(n)));
                }
            }
        }
        file.close();
        settings::Settings s;
        bench::saveSettings(exportFile.toStdU16String(), &s);
        if (held > 0) {
            holdFirst(held, exportFile.toStdU16String(), s);
        }
    }

    // The account's sent record, holding the export's first `held` QSOs.
    static void holdFirst(int held, const std::u16string& exportFile, const settings::Settings& s) {
        convert::LogTable table;
        convert::QsoFields fields;
        convert::SentRecord record;
        if (!convert::log_read(table, exportFile).ok()) {
            return;
        }
        for (std::int32_t r = 1; r <= held && r <= table.lngCount(); ++r) {
            if (const auto q = convert::sentQsoOf(table.record(r), fields)) {
                (void)record.put({q->key, u"20261220", convert::HeldAs::Added});
            }
        }
        if (const auto file = convert::sentRecordPath(std::filesystem::path(s.strWinDir), s.strUsr)) {
            (void)convert::saveSentRecord(*file, record);
        }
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

// Waits for the browser window's page to finish loading, up to 30 s: the ms on clock when it did,
// 0 when it did not. Each finished load sets the window's caption to the upload caption; a running
// event loop waits for it, since the engine's own work is scheduled through it.
double pageLoadedAt(browser::UploadWindow* browser, const QElapsedTimer& clock) {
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
    return loadedAt;
}

// One press of Execute to the engine's load of the page finished, in ms; 0 when it did not load.
double executeToPageShown(frmstartftp* window) {
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(window->cmdOK, Qt::LeftButton);
    browser::UploadWindow* browser = browserWindow();
    if (!browser) {
        return 0;
    }
    const double loadedAt = pageLoadedAt(browser, clock);
    browser->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return loadedAt;
}

// Execute to page shown for the 1,000-QSO log and the grown one, each in a home of its own, the
// two alternated run by run so that the machine's load falls on both alike.
void measureGrownLog(int runs) {
    struct Case {
        const char* name;
        Home home;
        Module1 module;
        frmstartftp* window = nullptr;
        std::vector<double> shown;
        Case(const char* n, int qsos, int held) : name(n), home(qsos, held) {}
    };
    Case small("1,000 QSOs, no record", 1000, 0);
    Case grown("100,000 QSOs, 99,000 in the record", 100000, 99000);
    for (Case* c : {&small, &grown}) {
        // The settings are read when the window opens, from the home made last.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(c->home.dir.filePath(QStringLiteral("config"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c->home.dir.filePath(QStringLiteral("runtime"))));
        c->module.anotherInstanceRunning = [] { return false; };
        c->window = c->module.Main();
        if (!c->window || !QTest::qWaitForWindowExposed(c->window)) {
            std::puts("the main window did not open");
            return;
        }
    }
    for (int i = 0; i <= runs; ++i) {
        for (Case* c : {&small, &grown}) {
            const double ms = executeToPageShown(c->window);
            if (ms == 0) {
                std::printf("%s: the page did not load\n", c->name);
                return;
            }
            if (i > 0) { // the first is the engine's cold start
                c->shown.push_back(ms);
            }
        }
    }
    const double a = median(small.shown);
    const double b = median(grown.shown);
    // Each run's two presses come within a second of each other, while this machine's speed drifts
    // over minutes: the median of the runs' own ratios follows the drift less than the ratio of
    // the two medians.
    std::vector<double> ratios;
    for (std::size_t i = 0; i < small.shown.size() && i < grown.shown.size(); ++i) {
        ratios.push_back(grown.shown[i] / small.shown[i]);
    }
    std::printf("Execute to page shown, %s: median %.1f ms; %s: median %.1f ms; ratio %.2f, median of the runs' "
                "ratios %.2f (%d runs each)\n",
                small.name, a, grown.name, b, a > 0 ? b / a : 0.0, median(ratios), runs);
    small.window->close();
    grown.window->close();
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
        const double loadedAt = pageLoadedAt(browser, clock);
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
    bool grownOnly = false;
    for (int i = 1; i < argc; ++i) {
        brief |= QByteArray(argv[i]).startsWith("--benchmark_min_time");
        child |= QByteArray(argv[i]) == "--child-start";
        grownOnly |= QByteArray(argv[i]) == "--grown-log";
    }
    platform::prepareEngineEnvironment();
    QApplication app(argc, argv);
    platform::prepareEngineLoad();
    QApplication::setQuitOnLastWindowClosed(false);
    if (child) {
        return childStart(app);
    }
    if (grownOnly) { // for a profile of the grown log's presses alone
        measureGrownLog(brief ? 2 : 15);
        return 0;
    }
    measureStart(brief ? 2 : 9);
    measureExecute(brief ? 2 : 6);
    measureGrownLog(brief ? 2 : 7);
    return 0;
}
