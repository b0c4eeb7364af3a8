// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/font_faces.h"

#include <QByteArray>
#include <QFile>
#include <QHash>

#include <sys/mman.h>

#include <array>
#include <cstdint>

namespace ui {

QString installedFace(const QString& family) {
    // Copperplate Gothic Light is an open face of wide capitals; DejaVu Sans is the nearest installed,
    // in its regular cut: its extra-light one fades to grey at the caption's seven or eight points.
    static const QHash<QString, QString> lookAlikes = {
        {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic")},
        {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")},
        {QStringLiteral("Copperplate Gothic Light"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("Garamond"), QStringLiteral("P052")},
    };
    return lookAlikes.value(family, family);
}

namespace {

bool isFontFile(const QByteArray& path) {
    static constexpr std::array kEndings = {".ttf", ".ttc", ".otf", ".otc", ".pfb", ".pfa", ".t1"};
    const QByteArray name = path.toLower();
    for (const char* ending : kEndings) {
        if (name.endsWith(ending)) return true;
    }
    return false;
}

} // namespace

void releaseFacePages() {
    // FreeType maps each face's file whole and reads it in place. Reading a face in, and drawing
    // a few glyphs, touches far more of a large Japanese face than those glyphs: the system maps
    // the file in runs of pages around each one read, 2 MB or so for each IPA face. The pages are
    // the file's own, held in the system's file cache, so dropping them from this process loses
    // nothing: the next read maps them again.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    // "start-end perms offset device inode path", one mapping a line; only the path holds a '/'.
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        const QList<QByteArray> fields = line.left(slash).simplified().split(' ');
        // Only the kind of mapping FreeType makes, private and read only: a private mapping
        // that is written holds the only copy of what was written, and the program maps no font
        // file for writing.
        if (slash < 0 || fields.size() != 5 || fields[1] != "r--p" || !isFontFile(line.mid(slash))) {
            continue;
        }
        const QList<QByteArray> range = fields[0].split('-');
        bool startOk = false;
        bool endOk = false;
        const auto start = static_cast<std::uintptr_t>(range.value(0).toULongLong(&startOk, 16));
        const auto end = static_cast<std::uintptr_t>(range.value(1).toULongLong(&endOk, 16));
        if (startOk && endOk && end > start) {
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
        }
    }
}

} // namespace ui
