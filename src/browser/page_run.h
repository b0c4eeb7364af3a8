// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A run of several pages as an upload window drives it: which page is under way, the wait between
// two posts, the close that waits for the page under way, the end of each page (the strip, the sum,
// the answer to the main window) and the title that tells where the run stands. Both systems'
// windows drive one, each with its own way of posting a page and of showing the service's reply,
// so that a run behaves and reads the same whichever of them posts it.

#include "browser/upload_window_interface.h"
#include "reply/reply_reader.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

class QDialog;
class QPlainTextEdit;

namespace browser {

// The window's captions: the service's name, the window's title, the title while the service answers.
QString serviceName();
QString uploadCaption();
QString connectingCaption();

// The sum of every page of a run answered so far.
struct PageSum {
    int added = 0;
    int duplicates = 0;
    int refused = 0;
    int registeredNothing = 0; // pages with no answer, another page, or an Error line
    void add(const reply::UploadOutcome& outcome);
};

// Where the run stands, for the title.
enum class RunState {
    UnderWay, // a page is posted or answered, and more may follow
    Waiting,  // the next page waits for the interval to pass
    Closing,  // the window closes once the page under way is answered
    Ended,    // no page follows the last one answered
};

// The title's page part ("（2/3ページ）"), empty for a run of one page. page: the page posted last,
// or the one waiting; left: the wait still to go (rounded up to whole seconds).
QString pageTag(int page, int pageCount, RunState state, std::chrono::milliseconds left = {});

// The strip of a run of several pages: the page's own text, then the sum of every page so far.
// note: a line before the sum.
QString pageStrip(int page, int pageCount, const PageSum& sum, const QString& pageText, const QString& note = {});

// The strip's texts of a run's steps.
QString pagePostedText();                            // a page is on its way
QString unreadablePageText(int page, int pageCount); // a page asked for has no form to post
QString restNotSentNote(int pagesLeft);              // the run ends before its last page
QString closingWaitText();                           // a close waits for the page under way
QString closingNowText();                            // its answer came: the window closes

// The run of one upload window. The window tells it when a post starts and what its answer was;
// the run keeps the state, shows the title and the strip, answers the main window (pageAnswered)
// and, when the time for the next page asked for has come, has the window post it.
class PageRun {
public:
    // What the run asks of its window.
    struct Hooks {
        // The wait is over: post this page now (started), or tell that it cannot be (cannotPost).
        std::function<void(int pageNumber)> postDue;
        // Whether the window waits for the service, which the title then says.
        std::function<bool()> connecting;
        // A close that waits no longer: the post under way is called off.
        std::function<void()> cancelPost = [] {};
    };

    // How long a close waits for the answer to the page under way before it closes without it.
    static constexpr std::chrono::minutes kClosingWait{3};

    // window: whose title tells the run, whose pageAnswered the run emits and which it closes when
    // a close has waited (at most closingWait); strip: where the page's texts and the sum go. Both
    // outlive the run.
    PageRun(UploadWindow& window, QPlainTextEdit& strip, Hooks hooks,
            std::chrono::milliseconds closingWait = kClosingWait);
    PageRun(const PageRun&) = delete;
    PageRun& operator=(const PageRun&) = delete;

    // The page posted last (0: none yet), and whether its answer is still to come.
    int page() const { return m_page; }
    bool underWay() const { return m_underWay; }
    // The user's press posts page 1: nothing is posted yet, or the run is of one page (which may
    // be posted again).
    bool userPosts() const;
    // The window is closing or closed: nothing more is posted or answered.
    bool closing() const { return m_closing || m_closed; }
    // pageNumber is the run's next page, and nothing is under way or waiting.
    bool isNextPage(int pageNumber) const;
    // That of the last page posted (NotPosted when none was): what closed() carries.
    const reply::UploadOutcome& outcome() const { return m_outcome; }

    // The main window asks for a page: the next page is posted once minimumInterval has passed
    // since the last post's start; any other is answered as not posted. Ignored while closing.
    void ask(int pageNumber);
    // The window's post of page pageNumber has started.
    void started(int pageNumber);
    // The answer of the page under way, or why none came; pageText: that answer as the strip tells it.
    void answered(reply::UploadOutcome outcome, const QString& pageText);
    // The page whose time had come has no form to post: it is answered as not posted.
    void cannotPost(int pageNumber);

    // The window is asked to close. true: it stays until the page under way is answered (at most
    // closingWait; a second close stops waiting), so the close is to be ignored. false: it closes
    // now, and the page under way, or the one waiting, has been answered as such.
    bool closeWaits();
    // The window has closed: nothing more is posted. false when it had closed already.
    bool end();

    // The title's page part for where the run stands now.
    QString tag() const;
    void showTitle();
    // The strip's text; in a run of several pages the sum at its end is kept in view.
    void showStrip(const QString& text);

private:
    void postDue();

    UploadWindow& m_window;
    QPlainTextEdit& m_strip;
    Hooks m_hooks;
    int m_page = 0;
    bool m_underWay = false;
    QElapsedTimer m_postStart;
    // The next page, asked for by the main window, waiting for the interval to pass; the title
    // counts the wait down.
    int m_nextPage = 0;
    QTimer m_nextPost;
    QTimer m_countdown;
    // The main window asked for no page after the last one answered: the run ends there.
    bool m_runEnded = false;
    // A close came while a page was under way: the window closes when its answer comes.
    bool m_closing = false;
    QTimer m_closingWait;
    bool m_closed = false;
    PageSum m_sum;
    reply::UploadOutcome m_outcome;
};

// The line that offers the QSOs refused on earlier runs that this run leaves out,
// 「以前に受け付けられなかったQSO: 3件（一覧）」, whose 一覧 opens their list. Hidden while there are none,
// so that a window without any looks as it always has.
class EarlierRefusalsLine : public QLabel {
public:
    explicit EarlierRefusalsLine(QWidget* parent);
    void setRefusals(QList<EarlierRefusal> refusals);
    // The list in a window of its own (object name "earlierRefusalsList"); one at a time.
    QDialog* openList();

private:
    QList<EarlierRefusal> m_refusals;
    QPointer<QDialog> m_list;
};

// The line's text, with its link.
QString earlierRefusalsText(qsizetype count);

// Shows the list of the earlier refusals in a window of its own (object name
// "earlierRefusalsList") over parent, deleted when closed.
QDialog* showEarlierRefusals(QWidget* parent, const QList<EarlierRefusal>& refusals);

} // namespace browser
