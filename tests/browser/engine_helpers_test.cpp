// SPDX-License-Identifier: GPL-3.0-or-later
// A program of its own: the engine's helper processes start with the first page and live as long
// as this process, and the call that protects their memory must come before them.

#include "platform/core_dump.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QByteArray readProc(qint64 pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The processes that descend from this one: the engine's zygotes and, forked from them, the
// renderer that holds the page.
QList<qint64> descendants() {
    QMap<qint64, qint64> parents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        const QByteArray stat = readProc(pid, "stat");
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        if (isPid && !stat.isEmpty())
            parents[pid] = stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
    }
    QList<qint64> found{::getpid()};
    for (qsizetype i = 0; i < found.size(); ++i) {
        for (auto it = parents.cbegin(); it != parents.cend(); ++it)
            if (it.value() == found[i]) found.append(it.key());
    }
    found.removeFirst();
    return found;
}

// A core handler that the system pipes cores to takes a helper's core whatever its limit, and a
// started helper is dumpable again; what keeps the page out of such a core is that no kind of the
// helper's memory goes into it. Both are read from the running helpers as the system sees them.
TEST(EngineHelpers, TheHelpersHoldingThePageKeepNoMemoryForACore) {
    ASSERT_TRUE(platform::disableCoreDumps());
    QWebEngineView view;
    view.resize(400, 300);
    view.show();
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.setHtml(QStringLiteral("<p>EQSL_PSWD</p>"));
    ASSERT_TRUE(loaded.wait(60000));

    const QList<qint64> helpers = descendants();
    ASSERT_FALSE(helpers.isEmpty()) << "no helper process of the engine";
    for (const qint64 pid : helpers) {
        SCOPED_TRACE(readProc(pid, "cmdline").replace('\0', ' ').left(100).toStdString());
        EXPECT_EQ(readProc(pid, "coredump_filter").trimmed().toStdString(), "00000000");
        QByteArray limit;
        for (const QByteArray& line : readProc(pid, "limits").split('\n'))
            if (line.startsWith("Max core file size")) limit = line.simplified();
        EXPECT_EQ(limit.toStdString(), "Max core file size 0 0 bytes");
    }
    RecordProperty("helpers", static_cast<int>(helpers.size()));
}

} // namespace
