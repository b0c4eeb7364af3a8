// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/modcmopen.h"

#include "platform/codepage.h"
#include "ui/message_box.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace modCmOpen {

namespace {

// The settings file is Windows-31J; a path it cannot hold would be saved wrongly or not at all,
// so such a choice is refused here, where the user can still pick another file.
const QString kPathNotStorable =
    QStringLiteral("選んだファイルの場所には、設定ファイルに保存できない文字が含まれています。"
                   "別の場所のファイルを選んで下さい。");

QString systemDialog(QWidget* owner, const QStringList& nameFilters, const QString& initialDir) {
    QFileDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("openFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile); // the file and its folder must exist
    dialog.setNameFilters(nameFilters);
    if (!nameFilters.isEmpty()) {
        dialog.selectNameFilter(nameFilters.front());
    }
    dialog.setDirectory(initialDir);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles().value(0);
}

} // namespace

QStringList nameFiltersFrom(const QString& filter) {
    QStringList texts = filter.split(QChar(u'\0'));
    if (!texts.isEmpty() && texts.back().isEmpty()) {
        texts.pop_back(); // the NUL that ends the last text
    }
    QStringList out;
    for (qsizetype i = 0; i + 1 < texts.size(); i += 2) {
        const QString& display = texts[i];
        QString patterns = texts[i + 1];
        patterns.replace(QChar(u';'), QChar(u' '));
        // QFileDialog takes the patterns from the parentheses at the end of the display text;
        // a display text that already shows them is used as it is written.
        if (display.endsWith(QStringLiteral("(") + patterns + QStringLiteral(")"))) {
            out << display;
        } else {
            out << display + QStringLiteral(" (") + patterns + QStringLiteral(")");
        }
    }
    return out;
}

QString ShowOpenDialog(QWidget* owner, const QString& filter, const QString& initialDir, const Chooser& chooser) {
    const QStringList filters = nameFiltersFrom(filter);
    const QString chosen = chooser ? chooser(owner, filters, initialDir) : systemDialog(owner, filters, initialDir);
    if (chosen.isEmpty()) {
        return {};
    }
    if (!platform::encodeWindows31J(chosen.toStdU16String())) {
        ui::showMessage(owner, kPathNotStorable);
        return {};
    }
    const QString path = QFileInfo(chosen).absoluteFilePath();
    QDir::setCurrent(QFileInfo(path).absolutePath());
    return QDir::toNativeSeparators(path);
}

} // namespace modCmOpen
