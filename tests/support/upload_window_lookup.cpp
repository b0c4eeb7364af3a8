// SPDX-License-Identifier: GPL-3.0-or-later
#include "upload_window_lookup.h"

#include "browser/upload_window_interface.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

namespace testing_support {

browser::UploadWindow* shownUploadWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<browser::UploadWindow*>(top); window && window->isVisible()) return window;
    }
    return nullptr;
}

QLabel* earlierRefusalsLine(QWidget& window) {
    return window.findChild<QLabel*>(QStringLiteral("earlierRefusals"));
}

QDialog* openEarlierRefusals(QWidget& window) {
    QLabel* line = earlierRefusalsLine(window);
    if (!line || !line->isVisible()) return nullptr;
    // The click goes to the middle of the link, 一覧, which follows plain text in the label's font.
    const qsizetype at = line->text().indexOf(QStringLiteral("<a "));
    if (at < 0) return nullptr;
    const QFontMetrics metrics(line->font());
    const int x = line->contentsRect().left() + metrics.horizontalAdvance(line->text().left(at)) +
                  metrics.horizontalAdvance(QStringLiteral("一覧")) / 2;
    QTest::mouseClick(line, Qt::LeftButton, Qt::NoModifier, QPoint(x, line->contentsRect().center().y()));
    return window.findChild<QDialog*>(QStringLiteral("earlierRefusalsList"));
}

QList<QStringList> listedRefusals(const QDialog& list) {
    QList<QStringList> rows;
    const auto* table = list.findChild<QTableWidget*>();
    for (int row = 0; table && row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            cells.push_back(table->item(row, column) ? table->item(row, column)->text() : QString());
        }
        rows.push_back(cells);
    }
    return rows;
}

} // namespace testing_support
