// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/font_faces.h"

#include <QHash>

namespace ui {

QString installedFace(const QString& family) {
    // The Japanese faces by their English names, which the system's font list gives on every
    // Windows whatever the user's language; the Japanese names are the ones a Japanese system shows.
    static const QHash<QString, QString> englishNames = {
        {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic")},
        {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic")},
        {QStringLiteral("ＭＳ ＵＩ ゴシック"), QStringLiteral("MS UI Gothic")},
        {QStringLiteral("ＭＳ 明朝"), QStringLiteral("MS Mincho")},
        {QStringLiteral("ＭＳ Ｐ明朝"), QStringLiteral("MS PMincho")},
    };
    return englishNames.value(family, family);
}

void releaseFacePages() {
    // The system keeps its fonts outside the program (its font cache service and the kernel), so
    // the process maps no font file of its own to let go of.
}

} // namespace ui
