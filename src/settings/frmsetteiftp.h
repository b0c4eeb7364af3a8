// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The settings window: the input file, the service account and the hang-up flag. Every edit
// goes into the working settings at once; only OK writes the settings file.

#include "settings/modcmopen.h"
#include "settings/settings_store.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class Frmsetteiftp : public QWidget {
    Q_OBJECT
public:
    // Shows `s` in the controls (the window's Load); `s` must outlive the window. The window is
    // top-level whatever the parent, and deletes itself when it closes: create it with new.
    // Browse lets the user pick the export by `chooser` (see modCmOpen::ShowOpenDialog), by
    // default the system's file dialog.
    explicit Frmsetteiftp(settings::Settings& s, QWidget* parent = nullptr, modCmOpen::Chooser chooser = {});

signals:
    // OK after a successful save, or Cancel. The receiver opens the main window; the settings
    // window closes itself right after emitting, so a window is always left open. The close box
    // does not emit: closing this window then ends the program.
    void openMainWindow();

private:
    void createControls();
    void load();
    void browse();
    void saveAndReturn();
    void cancelAndReturn();

    settings::Settings& m_settings;
    modCmOpen::Chooser m_chooser;

    // The controls, by their fixed names.
    QLabel* Label1 = nullptr;               // "入力ファイル" (input file)
    QPushButton* path_sw1 = nullptr;        // 参照 (Browse): picks the export in the open-file dialog
    QLineEdit* FrmsetteiftpText1 = nullptr; // the export's path
    QLabel* Label5 = nullptr;               // "コールサイン" (call sign)
    QLineEdit* usr = nullptr;               // the service's user name, the call sign
    QLabel* Label6 = nullptr;               // "パスワード" (password)
    QLineEdit* pwd = nullptr;               // the password, shown as '*'
    QCheckBox* Check_kiru = nullptr;        // hang up the dial-up connections at Exit
    QPushButton* Command1 = nullptr;        // ＯＫ: checks, saves and returns to the main window
    QPushButton* Command2 = nullptr;        // キャンセル (Cancel): returns without saving
};
