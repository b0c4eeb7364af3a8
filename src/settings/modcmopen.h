// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The open-file dialog of the settings window. A window itself, so it lives beside the window
// and not in the platform layer.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace modCmOpen {

// Picks one existing file: receives the owner, the dialog's name filters (the first one is
// selected) and the folder to start in; returns the chosen file's absolute path, or an empty
// text when the user cancelled.
using Chooser = std::function<QString(QWidget* owner, const QStringList& nameFilters, const QString& initialDir)>;

// Lets the user choose an existing file. `filter` is the classic filter text: pairs of a display
// text and its patterns ("*.csv", or several joined by ';'), each text followed by one NUL.
// Returns the chosen file's full path, or an empty text when the user cancelled or when the path
// has characters the settings file cannot hold (the user is told so). After a choice the
// process's current directory is the chosen file's folder, so the next dialog starts there.
// `chooser` asks for the file (tests drive the choice through it); empty, the system's file
// dialog does.
QString ShowOpenDialog(QWidget* owner, const QString& filter, const QString& initialDir, const Chooser& chooser = {});

// The filter text as QFileDialog name filters, one per pair, in order.
QStringList nameFiltersFrom(const QString& filter);

} // namespace modCmOpen
