// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window: status box, Execute, Settings and Exit, and the progress bar while the
// upload page is being written.

#include "convert/qso_fields.h"
#include "convert/sent_record.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class Module1;
namespace reply {
struct UploadOutcome;
}
namespace browser {
class UploadWindow;
}
class PictureBox;

class frmstartftp : public QWidget {
    Q_OBJECT
public:
    explicit frmstartftp(Module1& module, QWidget* parent = nullptr);

    // The opening steps. False: another instance runs, its message has been shown, and the
    // program is to end without showing this window.
    bool Form_Load();

    // The controls, by their fixed names.
    QLabel* Label1;         // the banner: from the log to the service in one step
    QLabel* Label3;         // a one-pixel teal rule just above the banner
    PictureBox* Picture1;   // the progress bar's surface, over the banner while the page is written
    QLineEdit* ip_status;   // the status box
    QLabel* Label2;         // "Amateur Data Interchange Format Ver 1.00"
    QPushButton* cmdOK;     // 実　行 (Execute): one conversion run
    QPushButton* Command1;  // 設定 (Settings): opens the settings window in place of this one
    QPushButton* Cmdcancel; // 終了 (Exit): hangs up if so set, and ends the program
    QLabel* Label4;         // "Conforming !!", under Label2

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void cmdOK_Click();
    void Command1_Click();
    void Cmdcancel_Click();
    // The upload window has closed: the window shows itself again with the focus on Exit.
    void uploadWindowClosed(const reply::UploadOutcome& outcome);
    // A page's reply has been read: the record learns from it, and the next page goes.
    void pageAnswered(int pageNumber, const reply::UploadOutcome& outcome);
    // Writes page pageNumber (from 1) of the run into the page file.
    bool koushin(int pageNumber);
    void pbar_ctl();
    // Hands the bar its box, once.
    void targetProgressBar();
    void dialup_cut();
    void setButtonsEnabled(bool enabled);
    // Once a run no longer needs its records: the record table goes, and the memory freed.
    void releaseRecords();
    void setStatus(const QString& text);
    static QString greetingText();

    // The run under way, from Execute until the upload window closes.
    struct Run {
        std::filesystem::path recordFile;
        convert::SentRecord record;
        std::vector<std::int32_t> toSend; // record numbers of the export
        std::vector<std::span<const std::int32_t>> pages;
        std::optional<std::vector<convert::SentQso>> pageSent; // what the page under way sends
        // The same, made from the records on the thread that gives them back; declared after the
        // pages it reads, so that a run's end waits for it before they go.
        std::future<std::vector<convert::SentQso>> pageSentMade;
        int page = 0; // the page under way, from 1
        std::int64_t held = 0;
        std::int64_t refusedLeftOut = 0;
        std::vector<convert::SentEntry> refused; // those left out, for the upload window to list
        std::int64_t posted = 0;                 // QSOs of the pages posted so far
        browser::UploadWindow* window = nullptr;
    };
    // Begins reading the account's record, while the export is read; false, with the message
    // shown, when the call sign makes no file name.
    bool startRecordLoad();
    // Starts the run: takes in the account's record and decides what goes. False, with the message
    // shown or the status set, when nothing is to be sent.
    bool planRun();
    void recordPage(const reply::UploadOutcome& outcome);
    // What the page under way sends, made from the records when first wanted.
    const std::vector<convert::SentQso>& pageSent();
    QString runCounts() const;

    Module1& m_module;
    convert::QsoFields m_fields;
    std::unique_ptr<Run> m_run;
    std::optional<convert::SentRecordLoad> m_recordLoad; // from Execute's press to planRun
    std::future<void> m_released;                        // the last table given back, on a thread of its own
    // The earlier refusals' list, shown when a run leaves them out and sends nothing else.
    QPointer<QDialog> m_refusalsList;
    std::int32_t intRec = 0;
    std::int32_t m_pageQsos = 0; // of the page being written, for the bar
    bool m_barTargeted = false;
};
