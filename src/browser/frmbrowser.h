// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The upload window: opens the upload page, lets the engine post its form to the service, shows the
// reply, and on closing deletes the page (it holds the password) and says that it closed.

#include "browser/address_rule.h"
#include "browser/page_run.h"
#include "browser/upload_window_interface.h"
#include "platform/engine_environment.h"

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
    // Offered in the strip below the toolbar, where the address box would be.
    void setEarlierRefusals(const QList<browser::EarlierRefusal>& refusals) override;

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

    // The page whose time has come (see PageRun): posted from the page file, as its button would.
    void postScheduledPage(int pageNumber);

    QString m_pageFile;
    QString m_startingAddress;
    browser::AddressRule m_rule;
    bool m_ownsPage; // until the page is deleted
    QWebEngineProfile* m_profile;
    bool m_loaded = false;
    QPlainTextEdit* m_replySummary;
    browser::EarlierRefusalsLine* m_earlierRefusals;
    std::optional<reply::SentPage> m_sent;
    // Counts the loads, so that the text of a reply that another load has replaced is not shown.
    int m_loadSerial = 0;

    // The load that carries the page under way (its serial), and whether the window's own post of a
    // page has just been sent off.
    int m_postSerial = 0;
    bool m_ownPostStarting = false;
    // Where the run of pages stands; what came of the upload so far is handed to the main window
    // at Unload.
    std::optional<browser::PageRun> m_run;
};
