// SPDX-License-Identifier: GPL-3.0-or-later
// The upload window showing a page of 2000 QSOs: from the window's making to the engine's load
// finished. Cold is the first window of the process (the engine starts then); warm is each later one.

#include "browser/frmbrowser.h"
#include "browser/web_browser.h"
#include "convert/log_table.h"
#include "convert/qso_fields.h"
#include "convert/upload_page.h"
#include "platform/codepage.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Resident memory in kB of this process and its children (the engine's helper processes).
long residentKb(const QString& pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

long processTreeKb(const QString& pid) {
    long total = residentKb(pid);
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& child : children.readAll().split(' '))
            if (!child.trimmed().isEmpty()) total += processTreeKb(QString::fromLatin1(child.trimmed()));
    return total;
}

struct Fixture {
    QTemporaryDir dir;
    QString exportFile = dir.filePath(QStringLiteral("export.csv"));
    QString page = dir.filePath(QStringLiteral("upload.htm"));
    const QString upload = QStringLiteral("http://127.0.0.1:9/qslcard/importADIF.cfm");
    convert::LogTable table;

    Fixture() {
        std::u16string text;
        for (int n = 0; n < 2000; ++n) {
            const std::u16string k = std::u16string(1, static_cast<char16_t>(u'A' + n % 26));
            text += u",JA1A" + k +
                    u"C,,\"タロウ\",\"東京都\",599,100,DP,599,599,7.025,CW,40m,2001/05/03,12:34,12:34,J," +
                    std::u16string(16, u',') + u"\"ありがとうございました。ｱﾘｶﾞﾄｳ & 73\",\r\n";
        }
        QFile file(exportFile);
        if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::fromStdString(*platform::encodeWindows31J(text)));
        file.close();
        if (!convert::log_read(table, exportFile.toStdU16String()).ok()) std::abort();
    }

    void writePage() {
        convert::QsoFields fields;
        if (!convert::writeUploadPage(table.LogTbl(), fields, u"JA1ZZZ", u"p&s\"<w>d", page.toStdU16String(),
                                      upload.toStdString(), [](std::int32_t) {})
                 .ok())
            std::abort();
    }

    // One window from its making to the page shown; the window stays open until `open` is reset.
    std::unique_ptr<frmBrowser> show() {
        auto window = std::make_unique<frmBrowser>(page, upload);
        window->setStartingAddress(page);
        QEventLoop loop;
        QObject::connect(window->brwWebBrowser, &browser::WebBrowser::DownloadComplete, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        window->show();
        loop.exec();
        return window;
    }
};

Fixture* g_fixture = nullptr;

void BM_PageShownCold(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        g_fixture->writePage();
        state.ResumeTiming();
        auto window = g_fixture->show();
        state.PauseTiming();
        state.counters["rss_with_window_kB"] = double(processTreeKb(QStringLiteral("self")));
        window.reset();
        state.ResumeTiming();
    }
}
// Only the first window of the process is cold.
BENCHMARK(BM_PageShownCold)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PageShownWarm(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        g_fixture->writePage();
        state.ResumeTiming();
        auto window = g_fixture->show();
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rss_after_kB"] = double(processTreeKb(QStringLiteral("self")));
}
BENCHMARK(BM_PageShownWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    platform::prepareEngineEnvironment();
    QApplication app(argc, argv);
    Fixture fixture;
    g_fixture = &fixture;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
