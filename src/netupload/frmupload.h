// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The upload window where no web engine is at hand: it reads the upload page's form, shows what
// will be sent, posts the form's field to the service itself through Qt Network (HTTPS, the
// system's TLS, the server's certificate checked), and shows the service's answer.
//
// The page is read once, when the window opens, and deleted at once: from then on the password is
// only in this window's memory, not on the disk for as long as the window is open.

#include "browser/address_rule.h"
#include "browser/upload_window_interface.h"
#include "netupload/upload_form.h"
#include "reply/reply_reader.h"
#include "reply/sent_page.h"

#include <QPointer>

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
    void postFinished(QNetworkReply* reply);
    void showFailure(const QString& text);
    void Form_Unload();
    // The one place the main window hears that the window closed.
    void tellClosed();
    void deletePageFile();
    void forgetForm();

    QString m_pageFile;
    browser::AddressRule m_rule;
    bool m_ownsPage;
    std::optional<netupload::UploadForm> m_form;
    // The account and the QSOs as the page sends them, which the reply is read against.
    reply::SentPage m_sent;
    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_reply;
    bool m_redirectRefused = false;
    bool m_unloaded = false;
    QPlainTextEdit* m_replySummary;
    // What came of the upload, for the main window.
    reply::UploadOutcome m_outcome;
};
