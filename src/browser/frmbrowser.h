// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The upload window: opens the upload page, lets the engine post its form to the service, shows the
// reply, and on closing deletes the page (it holds the password) and says that it closed.

#include "browser/address_rule.h"
#include "browser/upload_window_interface.h"
#include "platform/engine_environment.h"

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QTimer>
#include <chrono>
#include <optional>

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolBar;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

namespace browser {
class WebBrowser;
}

class frmBrowser : public browser::UploadWindow {
    Q_OBJECT
public:
    // pageFile: the upload page, deleted at Unload and when the program ends while the window is open.
    // uploadAddress: the form's address; the window opens only the page itself and addresses on its
    //   host (scheme, host and port).
    frmBrowser(const QString& pageFile, const QString& uploadAddress, QWidget* parent = nullptr);
    ~frmBrowser() override;

    // The pages after the first: see UploadWindow. The window posts page pageNumber from the page
    // file itself, as the page's button would, once the interval since the last post's start is over.
    void postNextPage(int pageNumber) override;
    void setPaging(int pageCount, std::chrono::milliseconds minimumInterval) override;

    // How long a close waits for the answer to the page under way before it closes without it.
    static constexpr std::chrono::minutes kClosingWait{3};

    // The address opened at Load; empty opens nothing.
    QString StartingAddress() const { return m_startingAddress; }
    void setStartingAddress(const QString& address) { m_startingAddress = address; }

    // The controls, under their fixed names (also their object names).
    QToolBar* tbToolBar;                // the top strip: the logo and two buttons (ﾎｰﾑ, 検索) with no action
    QLineEdit* Text1;                   // the logo "Ortolan", blinking while the engine is busy
    QLabel* lbladdress;                 // "Label1": its top and height place the address box
    QWidget* picAddress;                // the strip below the toolbar that holds the address box
    QComboBox* cboAddress;              // the address box (hidden): the address opened, "END!" before
    browser::WebBrowser* brwWebBrowser; // shows the upload page and the service's reply
    QTimer timTimer;                    // the busy display's tick, once a second
    QHash<QString, QIcon> imlIcons;     // the toolbar's icons, keyed "Home" and "Search"

    // The strip below the browser where the service's reply, or why it could not be had, is told
    // in Japanese (object name "replySummary").
    QPlainTextEdit* replySummary() const { return m_replySummary; }

    // The strip's place below the browser and its height, in twips; the window is that much taller
    // than the design so that every other control keeps its place and size.
    static constexpr int kStripGap = 120;
    static constexpr int kStripHeight = 1200;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void Form_Resize();
    void Form_Unload();
    void timTimer_Timer();
    void brwWebBrowser_DownloadComplete();
    void cboAddress_Click();
    // True when the key was the Enter key, which the address box then does not handle itself.
    bool cboAddress_KeyPress(const QKeyEvent& key);

    void buildToolBar();
    void deletePageFile();
    // A load from the upload address has ended: its reply, or why it failed, goes to the strip.
    void tellLoad(const QWebEngineLoadingInfo& info);
    void readReply(const QString& pageText);
    void showReply(reply::ReplySummary summary, const QString& strip);
    // What the page sends, read from its file when the first reply comes.
    const reply::SentPage& sentPage();

    // The chain of pages: a post of the chain has started, and its answer (or why none came).
    void postStarted(int pageNumber);
    // pageText: the page's answer as the strip tells it.
    void pageDone(reply::UploadOutcome outcome, const QString& pageText);
    void postScheduledPage();
    // The title's page part ("（2/3ページ）"), empty for a run of one page.
    QString pageTag() const;
    void showPageTitle();
    // The strip of a run of several pages: the page's own text, then the sum of every page so far.
    // note: a line before the sum.
    QString chainStrip(const QString& pageText, const QString& note = {}) const;

    QString m_pageFile;
    QString m_startingAddress;
    browser::AddressRule m_rule;
    bool m_ownsPage; // until the page is deleted
    QWebEngineProfile* m_profile;
    bool m_loaded = false;
    bool m_unloaded = false;
    QPlainTextEdit* m_replySummary;
    // What came of the upload so far, handed to the main window at Unload.
    reply::UploadOutcome m_outcome;
    std::optional<reply::SentPage> m_sent;
    // Counts the loads, so that the text of a reply that another load has replaced is not shown.
    int m_loadSerial = 0;

    // The page posted last (0: none yet), and whether its answer is still to come; the load that
    // carries it (its serial), and when it started.
    int m_page = 0;
    bool m_inFlight = false;
    int m_postSerial = 0;
    bool m_ownPostStarting = false;
    QElapsedTimer m_postStart;
    // The next page, asked for by the main window, waiting for the interval to pass.
    QTimer m_nextPost;
    int m_nextPage = 0;
    // The main window asked for no page after the last one answered: the run ends there.
    bool m_runEnded = false;
    // A close came while a page was under way: the window closes when its answer comes.
    bool m_closing = false;
    QTimer m_closingWait;
    // The sum of every page answered so far.
    struct PageSum {
        int added = 0;
        int duplicates = 0;
        int refused = 0;
        int registeredNothing = 0; // pages with no answer, another page, or an Error line
    } m_sum;
};
