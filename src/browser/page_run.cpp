// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/page_run.h"

#include "service/service.h"
#include "ui/layout.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLatin1Char>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <utility>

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

PageRun::PageRun(UploadWindow& window, QPlainTextEdit& strip, Hooks hooks, std::chrono::milliseconds closingWait)
    : m_window(window), m_strip(strip), m_hooks(std::move(hooks)) {
    m_nextPost.setSingleShot(true);
    QObject::connect(&m_nextPost, &QTimer::timeout, &m_nextPost, [this] { postDue(); });
    m_countdown.setInterval(1000);
    QObject::connect(&m_countdown, &QTimer::timeout, &m_countdown, [this] {
        if (!m_nextPost.isActive()) m_countdown.stop();
        showTitle();
    });
    m_closingWait.setSingleShot(true);
    m_closingWait.setInterval(closingWait);
    QObject::connect(&m_closingWait, &QTimer::timeout, &m_closingWait, [this] { m_window.close(); });
}

bool PageRun::userPosts() const {
    return m_page == 0 || m_window.pageCount() <= 1;
}

bool PageRun::isNextPage(int pageNumber) const {
    return m_page != 0 && pageNumber == m_page + 1 && pageNumber <= m_window.pageCount() && !m_underWay &&
           !m_nextPost.isActive();
}

void PageRun::ask(int pageNumber) {
    // Once the window is closing, closed() ends the run; nothing more is posted or answered.
    if (closing()) return;
    if (!isNextPage(pageNumber)) {
        m_window.UploadWindow::postNextPage(pageNumber); // answered, from the event loop, as not posted
        return;
    }
    m_nextPage = pageNumber;
    m_runEnded = false;
    const auto since = std::chrono::milliseconds(m_postStart.isValid() ? m_postStart.elapsed() : 0);
    m_nextPost.start(std::max(std::chrono::milliseconds(0), m_window.minimumInterval() - since));
    m_countdown.start();
    showTitle();
}

void PageRun::postDue() {
    m_countdown.stop();
    m_hooks.postDue(m_nextPage);
}

void PageRun::started(int pageNumber) {
    m_page = pageNumber;
    m_underWay = true;
    m_postStart.start();
    // From here on the service may have the page, until its answer tells what it did.
    m_outcome = {.kind = reply::UploadOutcome::Kind::Unanswered};
    if (pageNumber > 1 && m_window.pageCount() > 1) {
        showStrip(pageStrip(m_page, m_window.pageCount(), m_sum, pagePostedText()));
    }
    showTitle();
}

void PageRun::answered(reply::UploadOutcome outcome, const QString& pageText) {
    const int pageCount = m_window.pageCount();
    m_underWay = false;
    m_sum.add(outcome);
    m_outcome = std::move(outcome);
    showStrip(pageCount > 1 ? pageStrip(m_page, pageCount, m_sum, pageText) : pageText);
    if (m_closing) m_strip.appendPlainText(closingNowText());
    showTitle();
    // The main window records the page as it hears of it, and may close the window meanwhile.
    const QPointer<UploadWindow> window(&m_window);
    emit m_window.pageAnswered(m_page, m_outcome);
    if (!window) return;
    // A close that waited for this answer ends the window now.
    if (m_closing) {
        m_window.close();
        return;
    }
    // The main window asks for the next page as it hears of this one, unless the run ends here
    // (after an Error, say): the user is told that the rest is not sent.
    if (m_page < pageCount && !m_nextPost.isActive() && !m_underWay) {
        m_runEnded = true;
        showStrip(pageStrip(m_page, pageCount, m_sum, pageText, restNotSentNote(pageCount - m_page)));
        showTitle();
    }
}

void PageRun::cannotPost(int pageNumber) {
    showStrip(unreadablePageText(pageNumber, m_window.pageCount()));
    showTitle();
    emit m_window.pageAnswered(pageNumber, reply::UploadOutcome{.kind = reply::UploadOutcome::Kind::NotPosted});
}

bool PageRun::closeWaits() {
    if (m_underWay && !closing()) {
        // The service may already be taking the page: its answer is what tells the main window
        // which QSOs it now holds, so the window waits for it (bounded) and then closes. It stays
        // in sight meanwhile, since the main window is hidden while it is open.
        m_closing = true;
        m_nextPost.stop();
        m_closingWait.start();
        m_strip.appendPlainText(closingWaitText());
        showTitle();
        return true;
    }
    // From here on nothing more is posted, whatever the main window asks on the answers below.
    m_closing = true;
    if (m_underWay) {
        // Closed again, or the wait is over: the page was posted, and what became of it is unknown.
        m_underWay = false;
        m_hooks.cancelPost();
        m_outcome = {.kind = reply::UploadOutcome::Kind::Unanswered};
        emit m_window.pageAnswered(m_page, m_outcome);
    } else if (m_nextPost.isActive()) {
        // The main window asked for this page; it is not posted now.
        m_nextPost.stop();
        emit m_window.pageAnswered(m_nextPage, reply::UploadOutcome{.kind = reply::UploadOutcome::Kind::NotPosted});
    }
    return false;
}

bool PageRun::end() {
    if (m_closed) return false;
    m_closed = true;
    m_nextPost.stop();
    m_countdown.stop();
    m_closingWait.stop();
    return true;
}

QString PageRun::tag() const {
    const bool waiting = m_nextPost.isActive();
    const auto state = m_closing    ? RunState::Closing
                       : m_runEnded ? RunState::Ended
                       : waiting    ? RunState::Waiting
                                    : RunState::UnderWay;
    return pageTag(waiting ? m_nextPage : std::max(1, m_page), m_window.pageCount(), state,
                   waiting ? std::chrono::milliseconds(m_nextPost.remainingTime()) : std::chrono::milliseconds{});
}

void PageRun::showTitle() {
    m_window.setWindowTitle((m_hooks.connecting() ? connectingCaption() : uploadCaption()) + tag());
}

void PageRun::showStrip(const QString& text) {
    m_strip.setPlainText(text);
    // The sum at the end is what a run of many pages is read for: in view, with the page's own
    // lines above it to scroll back to.
    if (m_window.pageCount() > 1) {
        m_strip.moveCursor(QTextCursor::End);
        m_strip.ensureCursorVisible();
    }
}

QString earlierRefusalsText(qsizetype count) {
    return QStringLiteral("以前に受け付けられなかったQSO: %1件（<a href=\"list\">一覧</a>）").arg(count);
}

EarlierRefusalsLine::EarlierRefusalsLine(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("earlierRefusals"));
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    hide();
    connect(this, &QLabel::linkActivated, this, [this] { openList(); });
}

void EarlierRefusalsLine::setRefusals(QList<EarlierRefusal> refusals) {
    m_refusals = std::move(refusals);
    // Rich text takes a while to lay out, and most runs have no refusals to tell: a hidden line
    // keeps whatever text it had.
    if (!m_refusals.isEmpty()) {
        setText(earlierRefusalsText(m_refusals.size()));
        adjustSize();
    }
    setVisible(!m_refusals.isEmpty());
}

QDialog* EarlierRefusalsLine::openList() {
    if (m_list) {
        m_list->raise();
        m_list->activateWindow();
        return m_list;
    }
    // A window of its own beside the upload window, which goes on with the run meanwhile.
    m_list = showEarlierRefusals(window(), m_refusals);
    return m_list;
}

QDialog* showEarlierRefusals(QWidget* parent, const QList<EarlierRefusal>& refusals) {
    auto* list = new QDialog(parent);
    list->setObjectName(QStringLiteral("earlierRefusalsList"));
    list->setAttribute(Qt::WA_DeleteOnClose);
    list->setWindowTitle(QStringLiteral("以前に受け付けられなかったQSO"));
    auto* about = new QLabel(serviceName() + QStringLiteral("が以前受け付けなかった次のQSOは、同じ値のままなので今回は"
                                                            "送りません。ログで値を直すと、次の実行で送ります。"),
                             list);
    about->setWordWrap(true);
    const QStringList headings = {QStringLiteral("日時"),   QStringLiteral("コールサイン"),
                                  QStringLiteral("バンド"), QStringLiteral("モード"),
                                  QStringLiteral("理由"),   QStringLiteral("記録した日")};
    auto* table = new QTableWidget(static_cast<int>(refusals.size()), static_cast<int>(headings.size()), list);
    table->setObjectName(QStringLiteral("refusals"));
    table->setHorizontalHeaderLabels(headings);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int row = 0; row < table->rowCount(); ++row) {
        const EarlierRefusal& refusal = refusals[row];
        const QString cells[] = {refusal.when, refusal.call,   refusal.band,
                                 refusal.mode, refusal.reason, refusal.refusedOn};
        for (int column = 0; column < table->columnCount(); ++column) {
            table->setItem(row, column, new QTableWidgetItem(cells[column]));
        }
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, list);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("閉じる"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, list, &QDialog::close);
    auto* layout = new QVBoxLayout(list);
    layout->addWidget(about);
    layout->addWidget(table, 1);
    layout->addWidget(buttons);
    list->resize(list->sizeHint().expandedTo(QSize(ui::twips(9000), ui::twips(4000))));
    list->show();
    return list;
}

} // namespace browser
