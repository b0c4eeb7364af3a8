// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/frmsetteiftp.h"

#include "settings/modcmopen.h"
#include "ui/layout.h"
#include "ui/message_box.h"
#include "ui/text.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <iterator>
#include <utility>

namespace {

// Runs the settings window, with the caller's Settings object as the single working copy behind
// its controls. The constructor builds the controls and connects their handlers, then load() fills
// the boxes; from there each text change is written straight into the Settings object. OK
// therefore tests and saves the Settings object and never reads the boxes. The constant here is
// both what load() shows for an empty path and what saveAndReturn() compares against, so the two
// must keep using the same text.
const QString kPlaceholder = QStringLiteral("CSVファイルの場所を入力");

// Two entries, CSV files first, each text followed by one NUL; the display texts keep their
// half-width katakana.
constexpr char16_t kFilter[] = u"csvﾌｧｲﾙ(*.csv)\0*.csv\0全てのﾌｧｲﾙ(*.*)\0*.*\0";

} // namespace

// CustomizeWindowHint drops the default title bar buttons, so only the hints listed here apply and
// the window has no minimise or maximise button. createControls() must run before load(), which
// uses the control pointers and relies on the connected handlers.
Frmsetteiftp::Frmsetteiftp(settings::Settings& s, QWidget* parent, modCmOpen::Chooser chooser)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_settings(s), m_chooser(std::move(chooser)) {
    setObjectName(QStringLiteral("Frmsetteiftp"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Ortolan"));
    setFont(ui::windowsFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    // At 96 dpi 15 twips make a pixel, so 7095 by 1950 twips is 473 by 130 pixels.
    setFixedSize(ui::twips(7095), ui::twips(1950));
    ui::centreOnScreen(this);
    createControls();
    load();
}

void Frmsetteiftp::createControls() {
    const QFont gothic = ui::windowsFont(QStringLiteral("ＭＳ ゴシック"), 9.75);
    const QFont pathFont = ui::windowsFont(QStringLiteral("ＭＳ Ｐゴシック"), 11.25);
    const QFont entryFont = ui::windowsFont(QStringLiteral("ＭＳ Ｐゴシック"), 14.25);

    Label1 = ui::makeLabel(this, "Label1", QStringLiteral("入力ファイル"));
    Label1->setFont(gothic);
    // This is a copy of the label's palette, so the new colour takes effect only through
    // setPalette().
    QPalette black = Label1->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    Label1->setPalette(black);
    ui::placeTwips(Label1, 240, 240, 1695, 255);

    path_sw1 = ui::makeButton(this, "path_sw1", QStringLiteral("参照"),
                              QStringLiteral("入力ファイル設定ダイアログを表示します。"));
    ui::placeTwips(path_sw1, 1560, 120, 735, 375);

    FrmsetteiftpText1 = ui::makeLineEdit(this, "FrmsetteiftpText1");
    FrmsetteiftpText1->setFont(pathFont);
    FrmsetteiftpText1->setToolTip(QStringLiteral("ログソフトのバックアップファイルがある場所を入力します。"));
    ui::placeTwips(FrmsetteiftpText1, 2400, 120, 4455, 375);

    Label5 = ui::makeLabel(this, "Label5", QStringLiteral("コールサイン"));
    ui::placeTwips(Label5, 240, 840, 1215, 255);

    usr = ui::makeLineEdit(this, "usr");
    usr->setFont(entryFont);
    usr->setToolTip(QStringLiteral("あなたのコールサインを入力して下さい。"));
    ui::placeTwips(usr, 1560, 720, 1335, 390);

    Label6 = ui::makeLabel(this, "Label6", QStringLiteral("パスワード"));
    ui::placeTwips(Label6, 3120, 840, 855, 255);

    pwd = ui::makeLineEdit(this, "pwd");
    pwd->setFont(entryFont);
    // The echo mode changes only what is drawn; textChanged still carries the real characters, so
    // strPwd receives the password as typed.
    pwd->setEchoMode(QLineEdit::Password);
    // Every character of the password shows as '*', whatever the style's own mask character.
    pwd->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    pwd->setToolTip(QStringLiteral("パスワードを入力して下さい。"));
    ui::placeTwips(pwd, 4080, 720, 2775, 390);

    Check_kiru = ui::makeButton<QCheckBox>(
        this, "Check_kiru", QStringLiteral("プログラム終了時ダイヤルアップ切断"),
        QStringLiteral("プログラムの終了と連動してダイヤルアップ接続を切断したい場合、オンにして下さい。"));
    ui::placeTwips(Check_kiru, 240, 1440, 3255, 255);

    Command1 = ui::makeButton(this, "Command1", QStringLiteral("ＯＫ"),
                              QStringLiteral("設定を保存してメインウィンドウに戻ります。"));
    ui::placeTwips(Command1, 3720, 1320, 1335, 495);

    Command2 = ui::makeButton(this, "Command2", QStringLiteral("キャンセル"),
                              QStringLiteral("変更せずにメインウィンドウに戻ります。"));
    ui::placeTwips(Command2, 5520, 1320, 1335, 495);

    // Every change of a box's text, the program's own included, goes into its working setting.
    connect(FrmsetteiftpText1, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_settings.strInFile = text.toStdU16String(); });
    connect(usr, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_settings.strUsr = text.toStdU16String(); });
    connect(pwd, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_settings.strPwd = text.toStdU16String(); });
    // Only a click changes the flag: a stored value other than 0 or 1 shows as cleared and is
    // kept as it is until the user decides.
    connect(Check_kiru, &QCheckBox::clicked, this, [this](bool checked) { m_settings.intKiru = checked ? 1 : 0; });
    connect(path_sw1, &QPushButton::clicked, this, &Frmsetteiftp::browse);
    connect(Command1, &QPushButton::clicked, this, &Frmsetteiftp::saveAndReturn);
    connect(Command2, &QPushButton::clicked, this, &Frmsetteiftp::cancelAndReturn);
}

void Frmsetteiftp::load() {
    // With no path the placeholder itself becomes the working path; OK refuses it.
    FrmsetteiftpText1->setText(m_settings.strInFile.empty() ? kPlaceholder : ui::fromCore(m_settings.strInFile));
    usr->setText(ui::fromCore(m_settings.strUsr));
    pwd->setText(ui::fromCore(m_settings.strPwd));
    // setChecked() does not emit clicked, so a stored 2 shows as cleared and stays 2 in the
    // settings.
    Check_kiru->setChecked(m_settings.intKiru == 1);
}

void Frmsetteiftp::browse() {
    // The length is given because fromUtf16() would otherwise stop at the first NUL. One unit is
    // taken off for the literal's own terminator, which leaves the NUL after the last pattern:
    // splitting yields four texts and an empty one, which nameFiltersFrom() drops to make two
    // filters.
    const QString filter = QString::fromUtf16(kFilter, std::size(kFilter) - 1);
    // ShowOpenDialog() makes the chosen file's folder the current directory, so the next Browse
    // starts there.
    const QString chosen = modCmOpen::ShowOpenDialog(this, filter, QDir::currentPath(), m_chooser);
    // Empty means that the user cancelled or that the path cannot be stored as Windows-31J; the
    // box then keeps its text.
    if (!chosen.isEmpty()) {
        FrmsetteiftpText1->setText(chosen);
    }
}

// The checks run in the order file, user, password, and the first to fail shows its message and
// leaves the window open with nothing saved.
void Frmsetteiftp::saveAndReturn() {
    const QString inFile = ui::fromCore(m_settings.strInFile);
    // The path is empty when the user has cleared the box, and equals the placeholder when none
    // was stored and the box was left alone.
    if (inFile.isEmpty() || inFile == kPlaceholder) {
        ui::showMessage(this, QStringLiteral("入力ファイルを設定して下さい"));
        return;
    }
    if (m_settings.strUsr.empty()) {
        ui::showMessage(this, QStringLiteral("ユーザー名を入力して下さい"));
        return;
    }
    if (m_settings.strPwd.empty()) {
        ui::showMessage(this, QStringLiteral("パスワードを入力して下さい"));
        return;
    }
    // After a failed save the window stays open and no signal goes out, so the user can try again
    // or cancel.
    if (!ui::succeeded(this, settings::ini_save(m_settings))) {
        return;
    }
    ui::showMessage(this, QStringLiteral("設定を更新しました。"));
    emit openMainWindow();
    close();
}

// None of OK's checks run here, so the window can be left with boxes still empty.
void Frmsetteiftp::cancelAndReturn() {
    emit openMainWindow();
    close();
}
