// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The question of an account's first run over a long log: send it all, or take the QSOs before a
// date as already at the service (a log kept up there by other means), or not now.

#include <QDate>
#include <QString>

#include <cstdint>

class QWidget;

struct FirstRunChoice {
    enum class How { SendAll, HeldBefore, Cancel };
    How how = How::Cancel;
    QDate before; // HeldBefore: the first day that is sent
};

// Asks in a modal box in the style of every Ortolan message (caption "Ortolan", no icon), with the
// buttons 「すべて送る」, 「日付より前は送信済みにする」 and 「キャンセル」; the second asks for the date next.
// Closing either box is Cancel.
FirstRunChoice askFirstRun(QWidget* parent, std::int64_t qsos, std::int64_t pages, const QString& account);
