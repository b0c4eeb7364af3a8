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

#include <QMetaType>
#include <QString>
#include <QWidget>
#include <QtPlugin>

#if defined(ORTOLAN_UPLOAD_WINDOW_API_BUILD)
#define ORTOLAN_UPLOAD_WINDOW_API Q_DECL_EXPORT
#else
#define ORTOLAN_UPLOAD_WINDOW_API Q_DECL_IMPORT
#endif

namespace browser {

// The upload window: shows the upload page, lets the user post it, shows the service's reply.
class ORTOLAN_UPLOAD_WINDOW_API UploadWindow : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~UploadWindow() override;

signals:
    // The window has closed and its page (it holds the password) is deleted. outcome: whether the
    // page was posted, and the service's reply read, or why none came.
    void closed(const reply::UploadOutcome& outcome);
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

// 1.1: the window's closed() carries the outcome.
#define ORTOLAN_UPLOAD_WINDOW_FACTORY_IID "org.ortolan.Ortolan.UploadWindowFactory/1.1"
Q_DECLARE_INTERFACE(browser::UploadWindowFactory, ORTOLAN_UPLOAD_WINDOW_FACTORY_IID)
