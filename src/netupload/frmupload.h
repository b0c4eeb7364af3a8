// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The upload window where no web engine is at hand: it reads the upload page's form, shows what
// will be sent, posts the form's field to the service itself through Qt Network (HTTPS, the
// system's TLS, the server's certificate checked), and shows the service's answer.
//
// The page is read when the window opens, and each later page of a run when it is asked for, and
// deleted at once: from then on the password is only in this window's memory, not on the disk for
// as long as the window is open.

#include "browser/address_rule.h"
#include "browser/page_run.h"
#include "browser/upload_window_interface.h"
#include "netupload/upload_form.h"
#include "reply/reply_reader.h"
#include "reply/sent_page.h"

#include <QPointer>
#include <chrono>
#include <optional>
#include <string>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class QPushButton;

class frmUpload : public browser::UploadWindow {
    Q_OBJECT
public:
    // pageFile: the upload page, deleted once read (and at the latest when the window closes).
    // uploadAddress: the service's import address; the form is posted only to its host (scheme,
    //   host and port), and no redirection leads anywhere else.
    frmUpload(const QString& pageFile, const QString& uploadAddress, QWidget* parent = nullptr);
    ~frmUpload() override;

    // Reads the page at startingAddress (the upload page itself; empty: nothing) and shows it.
    void openPage(const QString& startingAddress);

    // The pages after the first: see UploadWindow. The page is read from the page file (and the
    // file deleted) when it is asked for, and posted once the interval since the last post's
    // start is over.
    void setPaging(int pageCount, std::chrono::milliseconds minimumInterval) override;
    void postNextPage(int pageNumber) override;
    // Offered in a line below the account and the QSOs.
    void setEarlierRefusals(const QList<browser::EarlierRefusal>& refusals) override;

    // The controls, also under these object names.
    QLabel* lblAccount;       // the account the records go to
    QLabel* lblRecords;       // how many records will be sent
    QPushButton* cmdUpload;   // 「アップロード開始」: posts the form
    QPlainTextEdit* txtReply; // the service's answer as it came, in English

    // The strip where the service's reply, or why it could not be had, is told in Japanese
    // (object name "replySummary").
    QPlainTextEdit* replySummary() const { return m_replySummary; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void cmdUpload_Click();
    // Posts the form read last as page pageNumber of the run.
    void startPost(int pageNumber);
    void postFinished(QNetworkReply* reply);
    // The page whose time has come (see PageRun): posted from the form read when it was asked for.
    void postScheduledPage(int pageNumber);
    // The post under way goes no further, and nothing of it reaches the window.
    void cancelPost();
    void showFailure(const QString& text);
    void Form_Unload();
    // The one place the main window hears that the window closed.
    void tellClosed();
    // The page file's bytes, and the file gone: the page is this window's alone from here on.
    platform::Result<void> takePage(std::string& bytes);
    // The form and the QSOs of the page's bytes, which are then overwritten; empty: no form.
    platform::Result<void> keepForm(std::string& bytes);
    // At the window's end: the page path is no longer this window's to delete.
    void deletePageFile();
    void forgetForm();

    QString m_pageFile;
    browser::AddressRule m_rule;
    bool m_ownsPage;
    std::optional<netupload::UploadForm> m_form;
    // The account and the QSOs as the page sends them, which the reply is read against.
    reply::SentPage m_sent;
    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_reply; // the post under way, if any
    bool m_redirectRefused = false;
    QPlainTextEdit* m_replySummary;
    browser::EarlierRefusalsLine* m_earlierRefusals;
    // Where the run of pages stands; what came of the upload is handed to the main window at the close.
    std::optional<browser::PageRun> m_run;
};
