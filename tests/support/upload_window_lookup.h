// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QStringList>

class QDialog;
class QLabel;
class QWidget;

namespace browser {
class UploadWindow;
}

namespace testing_support {

// The upload window that a run opened and that is on screen now, or null. The window comes from
// its plugin, as in the program, so it is known by its interface alone.
browser::UploadWindow* shownUploadWindow();

// The upload window's line that offers the earlier refusals, or null when it has none.
QLabel* earlierRefusalsLine(QWidget& window);
// Opens their list as the user does, with a click on the line's 一覧; null when no list opened.
QDialog* openEarlierRefusals(QWidget& window);
// The list's rows, each row's cells from left to right.
QList<QStringList> listedRefusals(const QDialog& list);

} // namespace testing_support
