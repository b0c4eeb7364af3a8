// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The upload window as the rest of the program sees it. The window, and with it the web engine,
// comes from a plugin that the main window loads when a run first needs it: a program that only
// shows its main window then starts faster and uses less than half the memory. This header is all
// that the program and the plugin share. The window's class lives in a small shared library of its
// own, so that both sides see one meta-object and the window's signal connects across them. What the
// signal carries is the reply as data (no Qt in it), so the main window tells it in its own words
// and any upload window, whatever posts the page, hands over the same.

#include "reply/reply_reader.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QWidget>
#include <QtPlugin>
#include <chrono>

#if defined(ORTOLAN_UPLOAD_WINDOW_API_BUILD)
#define ORTOLAN_UPLOAD_WINDOW_API Q_DECL_EXPORT
#else
#define ORTOLAN_UPLOAD_WINDOW_API Q_DECL_IMPORT
#endif

namespace browser {

// A QSO that the service refused on an earlier run and that this run leaves out, since it would go
// with the very values refused: as the upload window lists it.
struct EarlierRefusal {
    QString when;      // the QSO's date and time as the strip names a QSO, "2001/05/03 12:34 JST"
    QString call;      // as sent
    QString band;      // "40m"; empty when the frequency lies in no band
    QString mode;      // as sent
    QString reason;    // the service's words, "Bad Mode: FT2"
    QString refusedOn; // the day the refusal was recorded, "2026/12/20"
    bool operator==(const EarlierRefusal&) const = default;
};

// The upload window: shows the upload page, lets the user post it, shows the service's reply.
//
// A log too long for one post goes as a chain of pages through the same page file: the user posts
// page 1; once pageAnswered(k - 1, ...) has come and the main window has recorded it and written
// page k into the page file, it calls postNextPage(k) and the window posts that page itself. The
// call is made from the handler of pageAnswered: a window that hears of no next page there tells
// the user that the run ends with that page (a later call still posts it).
class ORTOLAN_UPLOAD_WINDOW_API UploadWindow : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~UploadWindow() override;

    // How many pages the run posts, and the least time from one post's start to the next's, so
    // that the service is not flooded. Called right after opening, before the user posts page 1.
    // Without it: one page, no wait. A window overriding it calls this one, or keeps the values
    // itself. pageCount below 1 counts as 1; a negative interval as none.
    virtual void setPaging(int pageCount, std::chrono::milliseconds minimumInterval);
    int pageCount() const { return m_pageCount; }
    std::chrono::milliseconds minimumInterval() const { return m_minimumInterval; }

    // Posts page pageNumber (2 to pageCount), now in the page file, once minimumInterval has passed
    // since the previous post started; its reply comes as pageAnswered(pageNumber, ...). A window
    // that cannot post by itself keeps this default: it answers at once that the page was not
    // posted, so that the chain ends there and nothing waits for a post that never comes.
    virtual void postNextPage(int pageNumber);

    // The QSOs refused on earlier runs that this run leaves out, for the user to see which they
    // are and why. Called right after opening; a window that cannot list them keeps this default.
    virtual void setEarlierRefusals(const QList<EarlierRefusal>& refusals);

signals:
    // A page's reply has been read, or why none came; once for every page that was posted, and
    // for a page asked of postNextPage that is not posted (NotPosted: not the next page, its file
    // holds no form, or the window closed before its time came). A call made while the window is
    // closing gets no answer: closed() follows and ends the run.
    void pageAnswered(int pageNumber, const reply::UploadOutcome& outcome);
    // The window has closed and its page (it holds the password) is deleted. outcome: that of the
    // last page posted (or NotPosted when none was); each page's own came by pageAnswered.
    void closed(const reply::UploadOutcome& outcome);

private:
    int m_pageCount = 1;
    std::chrono::milliseconds m_minimumInterval{0};
};

// What the plugin offers: the root object of the plugin implements it.
class UploadWindowFactory {
public:
    virtual ~UploadWindowFactory() = default;
    // Makes an upload window that deletes itself when closed, opens startingAddress in it (empty:
    // nothing) and shows it. pageFile is deleted when the window closes, and when the program ends
    // while it is open. The window opens only the page itself and addresses on uploadAddress's
    // host (scheme, host and port). The window reads the QSOs and the account it sends from
    // pageFile, to name the reply's QSOs and to keep the password out of everything it shows.
    virtual UploadWindow* openUploadWindow(const QString& pageFile, const QString& uploadAddress,
                                           const QString& startingAddress) = 0;
};

// The plugin's file name without the system's prefix and suffix.
inline constexpr char kUploadWindowPlugin[] = "ortolan_browser_window";

} // namespace browser

// For queued connections and signal spies: the type is the same on both sides of the plugin's edge.
Q_DECLARE_METATYPE(reply::UploadOutcome)

// 1.1: the window's closed() carries the outcome. 1.2: a run posts a chain of pages. 1.3: the
// window lists the earlier refusals.
#define ORTOLAN_UPLOAD_WINDOW_FACTORY_IID "org.ortolan.Ortolan.UploadWindowFactory/1.3"
Q_DECLARE_INTERFACE(browser::UploadWindowFactory, ORTOLAN_UPLOAD_WINDOW_FACTORY_IID)
