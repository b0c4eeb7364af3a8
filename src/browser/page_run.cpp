// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/page_run.h"

#include "service/service.h"

#include <QLatin1Char>
#include <algorithm>
#include <string>

namespace browser {

QString serviceName() {
    return QString::fromStdU16String(std::u16string(service::kServiceName));
}

QString uploadCaption() {
    return serviceName() + QStringLiteral("アップロード");
}

QString connectingCaption() {
    return serviceName() + QStringLiteral("に接続中。お待ち下さい・・・・");
}

void PageSum::add(const reply::UploadOutcome& outcome) {
    if (outcome.answered()) {
        added += outcome.summary.hasResult ? outcome.summary.added : 0;
        duplicates += outcome.summary.duplicates;
        refused += outcome.summary.refused;
    }
    if (!outcome.answered() || outcome.summary.registeredNothing()) ++registeredNothing;
}

QString pageTag(int page, int pageCount, RunState state, std::chrono::milliseconds left) {
    if (pageCount <= 1) return {};
    const QString of = QStringLiteral("%1/%2ページ").arg(page).arg(pageCount);
    switch (state) {
    case RunState::Closing:
        return QStringLiteral("（%1の結果を待って閉じます）").arg(of);
    case RunState::Ended:
        return QStringLiteral("（%1で終了）").arg(of);
    case RunState::Waiting:
        return QStringLiteral("（%1、あと%2秒で送信）").arg(of).arg((std::max<qint64>(0, left.count()) + 999) / 1000);
    case RunState::UnderWay:
        break;
    }
    return QStringLiteral("（%1）").arg(of);
}

QString pageStrip(int page, int pageCount, const PageSum& sum, const QString& pageText, const QString& note) {
    QString total = QStringLiteral("合計（%1/%2ページ）：登録%3件、重複%4件、拒否%5件")
                        .arg(page)
                        .arg(pageCount)
                        .arg(sum.added)
                        .arg(sum.duplicates)
                        .arg(sum.refused);
    if (sum.registeredNothing > 0) total += QStringLiteral("、登録されなかったページ%1").arg(sum.registeredNothing);
    return QStringLiteral("【%1/%2ページ】\n%3\n%4%5")
        .arg(page)
        .arg(pageCount)
        .arg(pageText, note.isEmpty() ? QString() : note + QLatin1Char('\n'), total);
}

QString pagePostedText() {
    return QStringLiteral("送信しました。結果をお待ち下さい。");
}

QString unreadablePageText(int page, int pageCount) {
    return QStringLiteral("%1/%2ページ目を送れません（ページのファイルを読めません）。").arg(page).arg(pageCount);
}

QString restNotSentNote(int pagesLeft) {
    return QStringLiteral("残りの%1ページは送りません。").arg(pagesLeft);
}

QString closingWaitText() {
    return QStringLiteral("このページの結果を待って閉じます。もう一度閉じると、待たずに閉じます。");
}

QString closingNowText() {
    return QStringLiteral("このページの結果が届いたので閉じます。");
}

} // namespace browser
