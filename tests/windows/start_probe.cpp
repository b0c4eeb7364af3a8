// SPDX-License-Identifier: GPL-3.0-or-later
// Loaded into a Qt program under measurement by "-plugin ortolan_start_probe:FILE": when the
// program's first window has been exposed and drawn, it writes the system time (nanoseconds since
// 1970, the clock that Linux and Wine share) to FILE and ends the program.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGenericPlugin>
#include <QTimer>
#include <QWindow>

#include <windows.h>

namespace {

qint64 systemTimeNs() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const qint64 ticks = (qint64{now.dwHighDateTime} << 32) | now.dwLowDateTime; // 100 ns since 1601
    constexpr qint64 kTicksFrom1601To1970 = 116444736000000000;
    return (ticks - kTicksFrom1601To1970) * 100;
}

class StartProbe : public QObject {
public:
    // No parent: the application deletes the objects its generic plugins made.
    explicit StartProbe(const QString& file) : m_file(file) { QCoreApplication::instance()->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_done || event->type() != QEvent::Expose || !watched->isWindowType() ||
            !static_cast<QWindow*>(watched)->isExposed()) {
            return false;
        }
        m_done = true;
        // A widget window draws itself while it handles its first expose: the time is taken after.
        watched->event(event);
        const qint64 shown = systemTimeNs();
        QFile out(m_file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(QByteArray::number(shown) + '\n');
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        return true;
    }

private:
    QString m_file;
    bool m_done = false;
};

} // namespace

class StartProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "start_probe.json")
public:
    QObject* create(const QString& key, const QString& arguments) override {
        return key.compare(QLatin1String("ortolan_start_probe"), Qt::CaseInsensitive) == 0 ? new StartProbe(arguments)
                                                                                           : nullptr;
    }
};

#include "start_probe.moc"
