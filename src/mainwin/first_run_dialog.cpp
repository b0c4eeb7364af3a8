// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwin/first_run_dialog.h"

#include "service/service.h"
#include "ui/text.h"

#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Puts the first-run question to the user and turns the answer into a FirstRunChoice. askFirstRun
// shows a box with three buttons, and only the date button leads on to askDate, whose day becomes
// the choice's date. Both dialogs block in exec(), so the caller has its answer on return. Nothing
// is recorded here: the caller marks QSOs as held or stops the run.
const QString kCaption = QStringLiteral("Ortolan");

// The first day that goes, or none when the user cancels.
std::optional<QDate> askDate(QWidget* parent) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ortolanDate"));
    dialog.setWindowTitle(kCaption);
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(
        new QLabel(QStringLiteral("この日付より前のQSO（UTCの日付）は送らずに、%1にあるものとして記録します。")
                       .arg(ui::fromCore(service::kServiceName)),
                   &dialog));
    auto* date = new QDateEdit(QDate::currentDate(), &dialog);
    date->setObjectName(QStringLiteral("beforeDate"));
    date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    date->setCalendarPopup(true);
    layout->addWidget(date);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("ok"));
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancel"));
    // The button box only emits signals; without these connections neither button would end
    // exec().
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // The chosen day itself is sent: with 2026/03/10, QSOs up to 2026/03/09 are held.
    return date->date();
}

} // namespace

FirstRunChoice askFirstRun(QWidget* parent, std::int64_t qsos, std::int64_t pages, const QString& account) {
    // The C locale omits group separators by default, so its number options are reset.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::DefaultNumberOptions); // 4,500 as the status box writes it
    const QString service = ui::fromCore(service::kServiceName);
    // One arg() call with four strings fills both %2 places and never rescans the inserted text
    // for place markers.
    const QString text =
        QStringLiteral(
            "%1の送信記録はまだありません。ログの%2件をどうしますか。\n\n"
            "「すべて送る」: %2件を%3ページに分けて、1分ほどの間を置いて順に送ります。\n"
            "「日付より前は送信済みにする」: 指定する日付より前のQSOは送らずに、%4にあるものとして記録します。")
            .arg(account, c.toString(static_cast<qlonglong>(qsos)), QString::number(pages), service);
    QMessageBox box(QMessageBox::NoIcon, kCaption, text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("ortolanFirstRun"));
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* all = box.addButton(QStringLiteral("すべて送る"), QMessageBox::AcceptRole);
    all->setObjectName(QStringLiteral("sendAll"));
    QPushButton* before = box.addButton(QStringLiteral("日付より前は送信済みにする"), QMessageBox::ActionRole);
    before->setObjectName(QStringLiteral("heldBefore"));
    QPushButton* cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    box.setDefaultButton(all);
    // Escape or the title bar's close then counts as a click on cancel.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == all) {
        return {FirstRunChoice::How::SendAll, {}};
    }
    if (box.clickedButton() == before) {
        // Cancelling the date does not return to the first box; it falls through to the default
        // choice, Cancel.
        if (const auto date = askDate(parent)) {
            return {FirstRunChoice::How::HeldBefore, *date};
        }
    }
    return {};
}
