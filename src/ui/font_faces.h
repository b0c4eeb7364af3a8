// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ui {

// The installed face that draws a face the windows name (Windows' own faces): on Windows the face
// itself under the name the font database knows, elsewhere the nearest face installed.
QString installedFace(const QString& family);

// Lets go of the pages of the font files this process has mapped, for a time when no window of it
// draws text: the faces stay loaded and read the same bytes again from the system's file cache
// once text is drawn, but meanwhile they do not count towards the process's resident memory.
void releaseFacePages();

} // namespace ui
