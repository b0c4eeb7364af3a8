// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window: status box, Execute, Settings and Exit, and the progress bar while the
// upload page is being written.

#include "convert/qso_fields.h"

#include <QString>
#include <QWidget>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;
class Module1;
namespace reply {
struct UploadOutcome;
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

private:
    void cmdOK_Click();
    void Command1_Click();
    void Cmdcancel_Click();
    // The upload window has closed: the window shows itself again with the focus on Exit.
    void uploadWindowClosed(const reply::UploadOutcome& outcome);
    bool koushin();
    void pbar_ctl();
    // Hands the bar its box, once.
    void targetProgressBar();
    void dialup_cut();
    void setButtonsEnabled(bool enabled);
    // After a run that opened the upload window: the record table goes, and the memory freed.
    void releaseRecords();
    void setStatus(const QString& text);
    static QString greetingText();

    Module1& m_module;
    convert::QsoFields m_fields;
    std::int32_t intRec = 0;
    bool m_barTargeted = false;
};
