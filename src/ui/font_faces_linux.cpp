// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/font_faces.h"

#include <QHash>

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

} // namespace ui
