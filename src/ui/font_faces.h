// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ui {

// The installed face that draws a face the windows name (Windows' own faces): on Windows the face
// itself under the name the font database knows, elsewhere the nearest face installed.
QString installedFace(const QString& family);

} // namespace ui
