// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwin/frmstartftp.h"

#include "browser/page_run.h"
#include "browser/upload_window_interface.h"
#include "service/service.h"
#include "convert/upload_page.h"
#include "convert/upload_run.h"
#include "mainwin/cls_progress_bar.h"
#include "mainwin/first_run_dialog.h"
#include "mainwin/module1.h"
#include "mainwin/picture_box.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/remove_at_exit.h"
#include "reply/reply_reader.h"
#include "settings/frmsetteiftp.h"
#include "ui/after_first_paint.h"
#include "ui/font_faces.h"
#include "ui/layout.h"
#include "ui/message_box.h"
#include "ui/text.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <system_error>

namespace {

const QString kCopyright = QStringLiteral("Copyright (C) 2026 Ortolan Project");
const QString kGenerating = QStringLiteral("データ生成中。お待ち下さい・・・");
const QString kGenerated = QStringLiteral("データ生成は正常に終了しました。");

void paint(QWidget* w, unsigned background, unsigned foreground) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, ui::bgrColor(background));
    palette.setColor(QPalette::WindowText, ui::bgrColor(foreground));
    w->setPalette(palette);
    w->setAutoFillBackground(true);
}

// The status box's own font; a message too long for the box is shown smaller (setStatus).
QFont statusFont() {
    return ui::windowsFont(QStringLiteral("ＭＳ Ｐゴシック"), 12, true);
}

} // namespace

QString frmstartftp::greetingText() {
    return QStringLiteral("          今日は　") +
           QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat) + QStringLiteral(" です。");
}

frmstartftp::frmstartftp(Module1& module, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint),
      m_module(module) {
    setObjectName(QStringLiteral("frmstartftp"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Ortolan"));
    setFixedSize(ui::twips(6150), ui::twips(1830));
    // The window's own font, which the controls without a font of their own take.
    setFont(ui::windowsFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));

    Label1 = ui::makeLabel(this, "Label1",
                           QStringLiteral("CSVログから") + ui::fromCore(service::kServiceName) +
                               QStringLiteral("へ簡単一発変換！"));
    ui::placeTwips(Label1, 240, 240, 5655, 255);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(ui::windowsFont(QStringLiteral("ＭＳ ゴシック"), 12, true));
    Label1->setToolTip(QStringLiteral("ここに進行状況を表示します。"));
    paint(Label1, 0x808000, 0x00FFFF);

    // A one-pixel teal rule just above the banner.
    Label3 = ui::makeLabel(this, "Label3", QString());
    ui::placeTwips(Label3, 240, 220, 5655, 15);
    Label3->setFixedHeight(std::max(1, ui::twips(15)));
    paint(Label3, 0x808000, 0x808000);

    ip_status = ui::makeLineEdit(this, "ip_status");
    ui::placeTwips(ip_status, 240, 720, 5655, 360);
    ip_status->setFrame(false);
    ip_status->setFont(statusFont());
    ip_status->setToolTip(QStringLiteral("処理ステータスを表示します。"));
    {
        QPalette palette = ip_status->palette();
        palette.setColor(QPalette::Base, ui::menuColour());
        // The selection stays visible when the box has no focus.
        palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         palette.color(QPalette::Active, QPalette::HighlightedText));
        ip_status->setPalette(palette);
    }

    Label2 = ui::makeLabel(this, "Label2", QStringLiteral("Amateur  Data  Interchange  Format  Ver 1.00"));
    ui::placeTwips(Label2, 240, 1200, 2655, 375);
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label2->setWordWrap(true); // the caption takes two lines, "Format" beginning the second
    Label2->setFont(ui::windowsFont(QStringLiteral("Copperplate Gothic Light"), 8.25));
    ui::fitTextToBox(Label2);

    cmdOK = ui::makeButton(this, "cmdOK", QStringLiteral("実　行"), QStringLiteral("処理を開始します。"));
    ui::placeTwips(cmdOK, 3000, 1200, 1215, 495);
    Command1 = ui::makeButton(this, "Command1", QStringLiteral("設定"), QStringLiteral("設定ウィンドウを表示します。"));
    ui::placeTwips(Command1, 4320, 1200, 735, 495);
    Cmdcancel = ui::makeButton(this, "Cmdcancel", QStringLiteral("終了"), QStringLiteral("プログラムを終了します。"));
    ui::placeTwips(Cmdcancel, 5160, 1200, 735, 495);

    Label4 = ui::makeLabel(this, "Label4", QStringLiteral("Conforming !!"));
    ui::placeTwips(Label4, 1080, 1560, 1095, 255);
    ui::fitTextToBox(Label4);

    // Made last so that, while visible, it lies over the rule and the banner.
    Picture1 = ui::makeNamed<PictureBox>(this, "Picture1");
    ui::placeTwips(Picture1, 240, 120, 5655, 375);

    connect(cmdOK, &QPushButton::clicked, this, &frmstartftp::cmdOK_Click);
    connect(Command1, &QPushButton::clicked, this, &frmstartftp::Command1_Click);
    connect(Cmdcancel, &QPushButton::clicked, this, &frmstartftp::Cmdcancel_Click);
}

bool frmstartftp::Form_Load() {
    if (m_module.anotherInstanceRunning()) {
        ui::showMessage(nullptr, QStringLiteral("Ortolanは既に起動しています!!"));
        return false;
    }
    if (!m_module.objPbar) {
        m_module.objPbar = std::make_unique<clsProgressBar>();
    }
    Picture1->hide();

    settings::Settings& s = m_module.settings;
    const auto tell = [](std::u16string_view text) { ui::showMessage(nullptr, ui::fromCore(text)); };
    // Without its own folders the program has nowhere safe to keep the settings and the page.
    for (const auto& step : {&settings::windir_get, &settings::buildPaths}) {
        if (!ui::succeeded(nullptr, step(s))) {
            return false;
        }
    }
    // Whatever the settings file holds: an earlier run may have left the password behind.
    (void)ui::succeeded(nullptr, settings::removeLeftovers(s));
    const auto loaded = settings::ini_load(s);
    if (!ui::succeeded(nullptr, loaded)) {
        // An unreadable settings file: the window opens without a greeting, the file as it was.
    } else if (loaded.value().found) {
        for (const auto& message : loaded.value().messages) {
            tell(message);
        }
        setStatus(greetingText());
    } else {
        tell(settings::kFirstStartMessage);
        if (ui::succeeded(nullptr, settings::createFirstFiles(s))) {
            setStatus(kCopyright);
        }
    }

    ui::centreOnScreen(this);
    show();
    // The bar's first picture (its label measured in the box's font) shows only once a run starts:
    // drawn after the window's, it does not delay it.
    ui::afterFirstPaint(this, [this] { targetProgressBar(); });
    // The engine takes a while to load, a third of the first Execute; loaded while the user looks
    // at the window, it is ready for the click. The idle program holds about 26 MB more for it.
    ui::afterFirstPaint(this, [module = &m_module] { module->preloadUploadWindow(); });
    return true;
}

void frmstartftp::targetProgressBar() {
    if (!m_barTargeted && m_module.objPbar) {
        m_module.objPbar->Target(Picture1);
        m_barTargeted = true;
    }
}

void frmstartftp::setButtonsEnabled(bool enabled) {
    cmdOK->setEnabled(enabled);
    Cmdcancel->setEnabled(enabled);
    Command1->setEnabled(enabled);
}

void frmstartftp::setStatus(const QString& text) {
    ui::fitLineEditText(ip_status, text, statusFont());
    ip_status->setCursorPosition(0);
    // A run does not return to the event loop until it ends, so show the text now.
    ip_status->repaint();
}

namespace {

// 12345 as 「12,345」.
QString withSeparators(std::int64_t n) {
    QString digits = QString::number(n);
    for (qsizetype i = digits.size() - 3; i > (n < 0 ? 1 : 0); i -= 3) {
        digits.insert(i, u',');
    }
    return digits;
}

QString serviceName() {
    return ui::fromCore(service::kServiceName);
}

// The earlier refusals as the upload window lists them, the QSO named as its strip names one.
QList<browser::EarlierRefusal> earlierRefusals(const std::vector<convert::SentEntry>& entries) {
    QList<browser::EarlierRefusal> list;
    list.reserve(static_cast<qsizetype>(entries.size()));
    for (const convert::SentEntry& entry : entries) {
        list.push_back({.when = ui::fromCore(reply::qsoTimeText(entry.key.date, entry.key.time)),
                        .call = ui::fromCore(entry.key.call),
                        .band = ui::fromCore(entry.key.band),
                        .mode = ui::fromCore(entry.key.mode),
                        .reason = ui::fromCore(entry.reason),
                        .refusedOn = ui::fromCore(reply::dayText(entry.recorded))});
    }
    return list;
}

} // namespace

bool frmstartftp::startRecordLoad() {
    const settings::Settings& s = m_module.settings;
    const auto folder = platform::pathFromText(s.strWinDir);
    const auto file = folder ? convert::sentRecordPath(*folder, s.strUsr) : std::nullopt;
    if (!file) {
        ui::showMessage(this,
                        QStringLiteral("送信記録のファイル名を作れません（設定のコールサインを確かめて下さい）。"));
        return false;
    }
    m_recordLoad.emplace(*file);
    return true;
}

bool frmstartftp::planRun() {
    const settings::Settings& s = m_module.settings;
    auto run = std::make_unique<Run>();
    run->recordFile = m_recordLoad->file();
    auto loaded = m_recordLoad->finish(std::chrono::system_clock::now());
    m_recordLoad.reset();
    // A record that could neither be read nor set aside is not started anew: a save would lose it.
    if (!ui::succeeded(this, loaded)) {
        return false;
    }
    if (!loaded.value().notice.empty()) {
        ui::showMessage(this, ui::fromCore(loaded.value().notice));
    }
    run->record = std::move(loaded.value().record);

    // An account's first run over more than a page: a log that went up by other means would come
    // back as thousands of duplicates, so the user says how to begin.
    const auto logQsos = static_cast<std::size_t>(m_module.log.lngCount());
    if (run->record.size() == 0 && logQsos > convert::kPageQsos) {
        const auto pages = static_cast<std::int64_t>((logQsos + convert::kPageQsos - 1) / convert::kPageQsos);
        const auto choice = askFirstRun(this, m_module.log.lngCount(), pages, ui::fromCore(s.strUsr));
        if (choice.how == FirstRunChoice::How::Cancel) {
            return false;
        }
        if (choice.how == FirstRunChoice::How::HeldBefore) {
            const auto before = choice.before.toString(QStringLiteral("yyyyMMdd")).toStdU16String();
            const auto today = convert::recordedDay(std::chrono::system_clock::now());
            (void)convert::markHeldBefore(m_module.log.LogTbl(), m_fields, run->record, before, today);
            // Kept at once: the user's word holds even when nothing is posted now.
            if (!ui::succeeded(this, convert::saveSentRecord(run->recordFile, run->record))) {
                return false;
            }
        }
    }

    auto plan = convert::planRun(m_module.log.LogTbl(), m_fields, run->record);
    run->toSend = std::move(plan.toSend);
    run->held = plan.held;
    run->refusedLeftOut = plan.refusedLeftOut;
    run->refused = std::move(plan.refused);
    if (run->toSend.empty()) {
        QString text = QStringLiteral("新しいQSOはありません（ログの%1件はすべて%2にあります）。")
                           .arg(withSeparators(m_module.log.lngCount()), serviceName());
        if (run->refusedLeftOut > 0) {
            text =
                QStringLiteral("新しいQSOはありません（ログの%1件のうち%2件は%3にあり、以前受け付けられなかった%4件は"
                               "値が変わるまで送りません）。")
                    .arg(withSeparators(m_module.log.lngCount()), withSeparators(run->held), serviceName(),
                         withSeparators(run->refusedLeftOut));
        }
        setStatus(text);
        if (run->refusedLeftOut > 0) {
            // No upload window opens to offer them, so their list comes up here: they are what
            // the user has to fix in the log before anything more goes.
            if (m_refusalsList) {
                m_refusalsList->close();
            }
            m_refusalsList = browser::showEarlierRefusals(this, earlierRefusals(run->refused));
        }
        return false;
    }
    // Every QSO of the run is checked before the first page goes, so that a refusal stops the run
    // before anything is posted, as for a run of one page.
    for (const std::int32_t number : run->toSend) {
        if (!ui::succeeded(this, m_fields.formatRecord(m_module.log.record(number), number))) {
            return false;
        }
    }
    run->pages = convert::pagesOf(run->toSend);
    m_run = std::move(run);
    return true;
}

QString frmstartftp::runCounts() const {
    // A first run of one page tells its outcome as it always has: all of the log went.
    if (!m_run || (m_run->held == 0 && m_run->refusedLeftOut == 0 && m_run->pages.size() <= 1)) {
        return {};
    }
    QString text = QStringLiteral("（今回%1件送信、%2件は%3に登録済み")
                       .arg(withSeparators(m_run->posted), withSeparators(m_run->held), serviceName());
    if (m_run->refusedLeftOut > 0) {
        text += QStringLiteral("、以前受け付けられなかった%1件は送らず").arg(withSeparators(m_run->refusedLeftOut));
    }
    return text + QStringLiteral("）");
}

void frmstartftp::cmdOK_Click() {
    setButtonsEnabled(false);
    setCursor(Qt::WaitCursor);
    auto backToIdle = [this] {
        setButtonsEnabled(true);
        unsetCursor();
    };

    const settings::Settings& s = m_module.settings;
    if (!ui::succeeded(this, settings::readyToUpload(s)) || !startRecordLoad() ||
        !ui::succeeded(this, convert::log_read(m_module.log, s.strInFile)) || !planRun()) {
        m_recordLoad.reset();
        m_run.reset();
        releaseRecords();
        backToIdle();
        return;
    }

    const QString page = ui::fromCore(s.strHtmFile);
    // From its first byte the page holds the password: a crash or a kill while it is written or
    // shown takes it away (the upload window arms the same again for as long as it is open).
    if (const auto path = platform::pathFromText(s.strHtmFile)) platform::removeFileAtExit(*path);
    targetProgressBar(); // when the click comes before the window has been drawn
    Picture1->show();
    const bool written = koushin(1);
    Picture1->hide();
    if (!written) {
        platform::cancelRemoveFileAtExit();
        m_run.reset();
        backToIdle();
        return;
    }

    const auto upload = m_module.openUploadWindow(page, QString::fromStdString(m_module.uploadAddress), page);
    if (!upload) {
        QFile::remove(page); // it holds the password, and no window will delete it now
        platform::cancelRemoveFileAtExit();
        m_run.reset();
        ui::showMessage(
            this, QStringLiteral("アップロード用のウィンドウを開けません（%1）。").arg(ui::fromCore(upload.message())));
        backToIdle();
        return;
    }
    m_run->window = upload.value();
    upload.value()->setPaging(static_cast<int>(m_run->pages.size()), m_module.postInterval);
    upload.value()->setEarlierRefusals(earlierRefusals(m_run->refused));
    connect(upload.value(), &browser::UploadWindow::pageAnswered, this, &frmstartftp::pageAnswered);
    connect(upload.value(), &browser::UploadWindow::closed, this, &frmstartftp::uploadWindowClosed);
    backToIdle();
    hide();
    // While the page sends every record of the log, the records stay until its reply is in: what
    // the page sends, which the reply is learnt from, is made from them then, and takes more memory
    // than they do. A log that holds more than the page sends lets them go now.
    if (m_run->pages.size() == 1 && m_run->toSend.size() < static_cast<std::size_t>(m_module.log.lngCount())) {
        releaseRecords();
    }
}

void frmstartftp::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // While the upload or the settings window stands in for this one, or it is minimised, nothing
    // draws in this window's faces: the pages of their files need not stay with the process. It
    // takes a millisecond or two of this thread, which the upload window's page, loading from the
    // handler that hid the window on, would wait for: so a moment later, unless the window is
    // back on screen by then (the settings window closes this one: the release comes all the same).
    constexpr int kFacePagesDelayMs = 300;
    QTimer::singleShot(kFacePagesDelayMs, qApp, [window = QPointer<QWidget>(this)] {
        if (!window || !window->isVisible() || window->isMinimized()) ui::releaseFacePages();
    });
}

const std::vector<convert::SentQso>& frmstartftp::pageSent() {
    if (!m_run->pageSent && m_run->pageSentMade.valid()) {
        m_run->pageSent = m_run->pageSentMade.get();
    }
    if (!m_run->pageSent) {
        const auto numbers = m_run->pages[static_cast<std::size_t>(m_run->page - 1)];
        m_run->pageSent = convert::pageQsos(m_module.log.LogTbl(), numbers, m_fields);
    }
    return *m_run->pageSent;
}

void frmstartftp::releaseRecords() {
    // The records and the export's text serve one run; the next one reads the export anew. The
    // upload window brings the engine's page into the process, so they go once the run is done
    // with them. What the page under way sends is made first: its reply may be yet to come, or
    // come again after the user posts the page anew. Freeing a grown log's tens of MB and handing
    // the pages back to the system takes a few ms, which the page's load would wait for here: a
    // thread of its own does it, and makes what the page sends before (another few ms for a page
    // of 2000 QSOs), with fields of its own.
    const bool makePage = m_run && m_run->page > 0 && !m_run->pageSent && !m_run->pageSentMade.valid();
    const auto numbers =
        makePage ? m_run->pages[static_cast<std::size_t>(m_run->page - 1)] : std::span<const std::int32_t>();
    auto table = std::make_shared<convert::LogTable>(std::move(m_module.log));
    try {
        if (makePage) {
            m_run->pageSentMade = std::async(std::launch::async, [table, numbers] {
                convert::QsoFields fields;
                auto sent = convert::pageQsos(table->LogTbl(), numbers, fields);
                table->release();
                return sent;
            });
        } else {
            m_released = std::async(std::launch::async, [table] { table->release(); });
        }
    } catch (const std::system_error&) { // no thread to be had: here, then
        if (makePage) {
            m_run->pageSent = convert::pageQsos(table->LogTbl(), numbers, m_fields);
        }
        table->release();
    }
}

void frmstartftp::recordPage(const reply::UploadOutcome& outcome) {
    const auto facts = convert::replyFacts(outcome);
    if (!facts) {
        return;
    }
    const auto learned =
        convert::learnFromReply(pageSent(), *facts, convert::recordedDay(std::chrono::system_clock::now()));
    if (learned.outcome != convert::Learned::Outcome::Recorded) {
        return;
    }
    for (const auto& entry : learned.entries) {
        (void)m_run->record.put(entry);
    }
    (void)ui::succeeded(m_run->window, convert::saveSentRecord(m_run->recordFile, m_run->record));
}

void frmstartftp::pageAnswered(int pageNumber, const reply::UploadOutcome& outcome) {
    if (!m_run || pageNumber != m_run->page) {
        return;
    }
    if (outcome.kind != reply::UploadOutcome::Kind::NotPosted) {
        m_run->posted += static_cast<std::int64_t>(m_run->pages[static_cast<std::size_t>(pageNumber - 1)].size());
    }
    recordPage(outcome);
    const std::size_t next = static_cast<std::size_t>(pageNumber);
    if (next >= m_run->pages.size()) {
        releaseRecords();
        return;
    }
    // Only a reply the service gave without an Error keeps the run going: after a refused account,
    // a failed post or a page that is no reply, the next page would fare no better.
    if (outcome.kind != reply::UploadOutcome::Kind::Answered || outcome.summary.page != reply::PageKind::Reply ||
        outcome.summary.registeredNothing()) {
        return;
    }
    if (!koushin(pageNumber + 1)) {
        return;
    }
    if (next + 1 == m_run->pages.size()) {
        releaseRecords();
    }
    m_run->window->postNextPage(pageNumber + 1);
}

void frmstartftp::uploadWindowClosed(const reply::UploadOutcome& outcome) {
    // What came of the upload takes the place of the end-of-run text: the page was written, but
    // that says nothing of whether the service took it.
    setStatus(ui::fromCore(reply::statusLine(outcome)) + runCounts());
    m_run.reset();
    releaseRecords();
    show();
    activateWindow();
    Cmdcancel->setFocus();
}

bool frmstartftp::koushin(int pageNumber) {
    const QString before = ip_status->text();
    setStatus(kGenerating);
    const settings::Settings& s = m_module.settings;
    const auto numbers = m_run->pages[static_cast<std::size_t>(pageNumber - 1)];
    m_pageQsos = static_cast<std::int32_t>(numbers.size());
    const auto records = m_module.log.LogTbl();
    intRec = 0;
    const auto page = convert::writeUploadPage(records, numbers, m_fields, s.strUsr, s.strPwd, s.strHtmFile,
                                               m_module.uploadAddress, [&](std::int32_t record) {
                                                   intRec = record;
                                                   pbar_ctl();
                                               });
    if (intRec > 0) m_module.objPbar->Value(progressPercent(intRec, m_pageQsos)); // where the page stopped
    if (!page.ok()) {
        setStatus(before);
    }
    if (!ui::succeeded(this, page)) {
        return false;
    }
    m_run->page = pageNumber;
    m_run->pageSent.reset(); // made when the reply comes
    setStatus(kGenerated);
    return true;
}

void frmstartftp::pbar_ctl() {
    // A page moves the bar far faster than the display shows frames, and a picture that never
    // reaches the screen need not be drawn: the value is drawn when the box is due on screen, and
    // at the end of the page (koushin).
    const std::int32_t percent = progressPercent(intRec, m_pageQsos);
    if (percent == 100 || Picture1->frameDue()) m_module.objPbar->Value(percent);
}

void frmstartftp::Command1_Click() {
    auto* window = new Frmsetteiftp(m_module.settings);
    window->setAttribute(Qt::WA_DeleteOnClose);
    Module1* module = &m_module;
    connect(window, &Frmsetteiftp::openMainWindow, window, [module] { module->Main(); });
    window->show();
    close();
}

void frmstartftp::Cmdcancel_Click() {
    m_module.objPbar.reset();
    if (m_module.settings.intKiru == 1) {
        dialup_cut();
    }
    close();
}

void frmstartftp::dialup_cut() {
    m_module.hangUpDialup();
}
