// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/frmbrowser.h"

#include "platform/files.h"
#include "platform/remove_at_exit.h"
#include "browser/page_post.h"
#include "browser/page_run.h"
#include "browser/web_browser.h"
#include "reply/reply_reader.h"
#include "ui/layout.h"
#include "ui/text.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QThreadPool>
#include <QToolBar>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <memory>

namespace {

constexpr int kTimerInterval = 1000; // ms
constexpr int kIconSize = 16;        // px

using browser::connectingCaption;
using browser::uploadCaption;

// The top strips and the margin under the strip: the browser is this much less than the inner
// height, and the strip below it takes its own gap and height on top.
constexpr int kStripsAbove = 735 + 315;
constexpr int kMarginBelow = 200;

// The toolbar's two pictures, drawn here at the image list's size.
QIcon drawIcon(void (*draw)(QPainter&)) {
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pixmap(kIconSize * scale, kIconSize * scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        draw(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void drawHome(QPainter& p) {
    QPainterPath roof;
    roof.moveTo(1.5, 8.0);
    roof.lineTo(8.0, 1.5);
    roof.lineTo(14.5, 8.0);
    p.setPen(QPen(QColor(0x80, 0x00, 0x00), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roof);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.0));
    p.setBrush(QColor(0xF0, 0xE6, 0xC8));
    p.drawRect(QRectF(3.5, 7.5, 9.0, 7.0));
    p.setBrush(QColor(0x00, 0x00, 0x80));
    p.drawRect(QRectF(6.5, 10.0, 3.0, 4.5));
}

void drawSearch(QPainter& p) {
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.6));
    p.setBrush(QColor(0xC8, 0xE0, 0xFF));
    p.drawEllipse(QRectF(1.5, 1.5, 8.5, 8.5));
    p.setPen(QPen(QColor(0x60, 0x40, 0x20), 3.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14.0, 14.0));
}

} // namespace

frmBrowser::frmBrowser(const QString& pageFile, const QString& uploadAddress, QWidget* parent)
    : UploadWindow(parent), m_pageFile(pageFile), m_rule(pageFile, uploadAddress), m_ownsPage(!pageFile.isEmpty()),
      m_profile(browser::makeUploadProfile(m_rule, this)) {
    setObjectName(QStringLiteral("frmBrowser"));
    // Sizeable, no minimise or maximise button; a tool window stays out of the taskbar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString());

    // The same two pictures for every window of the process: drawn once, and kept to the end
    // (never destroyed, so never after the application).
    static const auto* const home = new QIcon(drawIcon(drawHome));
    static const auto* const search = new QIcon(drawIcon(drawSearch));
    imlIcons.insert(QStringLiteral("Home"), *home);
    imlIcons.insert(QStringLiteral("Search"), *search);
    buildToolBar();

    picAddress = new QWidget(this);
    picAddress->setObjectName(QStringLiteral("picAddress"));
    cboAddress = new QComboBox(picAddress);
    cboAddress->setObjectName(QStringLiteral("cboAddress"));
    cboAddress->setEditable(true);
    cboAddress->setInsertPolicy(QComboBox::NoInsert);
    cboAddress->setEditText(QStringLiteral("END!"));
    ui::placeTwips(cboAddress, 0, 120, 3795, 300);
    cboAddress->hide();
    cboAddress->lineEdit()->installEventFilter(this);
    connect(cboAddress, &QComboBox::activated, this, [this] { cboAddress_Click(); });

    brwWebBrowser = new browser::WebBrowser(m_rule, m_profile, this);
    brwWebBrowser->setObjectName(QStringLiteral("brwWebBrowser"));
    ui::placeTwips(brwWebBrowser, 45, 1200, 7680, 3855);
    connect(brwWebBrowser, &browser::WebBrowser::DownloadComplete, this, [this] { brwWebBrowser_DownloadComplete(); });
    connect(brwWebBrowser->page(), &QWebEnginePage::loadingChanged, this, &frmBrowser::tellLoad);

    // Read-only, but its text can be selected and copied like any text.
    m_replySummary = new QPlainTextEdit(this);
    m_replySummary->setObjectName(QStringLiteral("replySummary"));
    m_replySummary->setReadOnly(true);
    m_replySummary->setFont(ui::windowsFont(QStringLiteral("ＭＳ Ｐゴシック"), 10));
    ui::placeTwips(m_replySummary, 45, 1200 + 3855 + kStripGap, 7680, kStripHeight);

    timTimer.setObjectName(QStringLiteral("timTimer"));
    timTimer.setInterval(kTimerInterval);
    connect(&timTimer, &QTimer::timeout, this, [this] { timTimer_Timer(); });

    m_run.emplace(*this, *m_replySummary,
                  browser::PageRun::Hooks{.postDue = [this](int pageNumber) { postScheduledPage(pageNumber); },
                                          .connecting = [this] { return brwWebBrowser->Busy(); }});

    // Over the address strip's free space, which the hidden address box leaves empty.
    m_earlierRefusals = new browser::EarlierRefusalsLine(picAddress);
    ui::placeTwips(m_earlierRefusals, 120, 30, 7500, 255);

    // The inner size at which Layout gives the browser its design size of 7680 x 3855: the design's
    // outer 8040 x 5355 less the frame, which the window manager adds back, and the strip below.
    resize(ui::twips(7680 + 70), ui::twips(kStripsAbove + 3855 + kStripGap + kStripHeight + kMarginBelow));
    ui::centreOnScreen(this);

    if (const auto path = platform::pathFromText(m_pageFile.toStdU16String()); m_ownsPage && path) {
        platform::removeFileAtExit(*path);
    }
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { deletePageFile(); });
}

frmBrowser::~frmBrowser() {
    deletePageFile();
    // The page must go before its profile.
    delete brwWebBrowser;
    brwWebBrowser = nullptr;
}

void frmBrowser::buildToolBar() {
    tbToolBar = new QToolBar(this);
    tbToolBar->setObjectName(QStringLiteral("tbToolBar"));
    tbToolBar->setMovable(false);
    tbToolBar->setFloatable(false);
    tbToolBar->setIconSize(QSize(kIconSize, kIconSize));
    tbToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    // The buttons have no action.
    const std::pair<const char*, QString> buttons[] = {{"Home", QStringLiteral("ﾎｰﾑ")},
                                                       {"Search", QStringLiteral("検索")}};
    for (const auto& [key, text] : buttons) {
        QAction* action = tbToolBar->addAction(imlIcons.value(QLatin1String(key)), text);
        action->setObjectName(QLatin1String(key));
    }

    // The logo and the label sit on the toolbar at places of their own, outside its button row.
    Text1 = new QLineEdit(QStringLiteral("Ortolan"), tbToolBar);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFrame(false);
    Text1->setReadOnly(true);
    Text1->setFocusPolicy(Qt::NoFocus);
    Text1->setFont(ui::windowsFont(QStringLiteral("Garamond"), 24, true));
    QPalette palette = Text1->palette();
    palette.setColor(QPalette::Base, ui::bgrColor(0x800000));
    palette.setColor(QPalette::Text, ui::bgrColor(0xFFFFFF));
    Text1->setPalette(palette);
    ui::placeTwips(Text1, 5280, 120, 2175, 555);

    lbladdress = new QLabel(QStringLiteral("Label1"), tbToolBar);
    lbladdress->setObjectName(QStringLiteral("lbladdress"));
    ui::placeTwips(lbladdress, 720, 480, 3735, 255);
}

void frmBrowser::showEvent(QShowEvent* event) {
    UploadWindow::showEvent(event);
    if (m_loaded) return;
    m_loaded = true;
    Form_Load();
}

void frmBrowser::resizeEvent(QResizeEvent* event) {
    UploadWindow::resizeEvent(event);
    // The two strips are aligned to the top edge and follow the window's width.
    tbToolBar->setGeometry(0, 0, width(), ui::twips(735));
    picAddress->setGeometry(0, tbToolBar->height(), width(), ui::twips(315));
    Form_Resize();
}

void frmBrowser::closeEvent(QCloseEvent* event) {
    // A close while a page is under way waits for its answer; a second close stops waiting.
    if (m_run->closeWaits()) {
        event->ignore();
        return;
    }
    Form_Unload();
    event->accept();
}

bool frmBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cboAddress->lineEdit() && event->type() == QEvent::KeyPress &&
        cboAddress_KeyPress(*static_cast<QKeyEvent*>(event))) {
        return true; // the combo box would otherwise also report a click for a listed text
    }
    return UploadWindow::eventFilter(watched, event);
}

void frmBrowser::Form_Load() {
    // Every step runs even when the one before failed; nothing is reported.
    show();
    tbToolBar->update();
    Form_Resize();
    cboAddress->move(ui::twips(50), lbladdress->y() + lbladdress->height() + ui::twips(15));
    timTimer.start();
    if (!m_startingAddress.isEmpty()) {
        cboAddress->setEditText(m_startingAddress);
        cboAddress->addItem(cboAddress->currentText());
        brwWebBrowser->Navigate(m_startingAddress);
    }
}

void frmBrowser::Form_Resize() {
    // Below the margins (a window made very small) the sizes stop at zero. The strip keeps its
    // height and follows the browser's width and bottom edge.
    const int innerWidth = width();
    const int innerHeight = height();
    const int stripBlock = ui::twips(kStripGap) + ui::twips(kStripHeight);
    cboAddress->resize(std::max(0, innerWidth - ui::twips(70)), cboAddress->height());
    brwWebBrowser->resize(
        std::max(0, innerWidth - ui::twips(70)),
        std::max(0, innerHeight - (picAddress->y() + picAddress->height()) - ui::twips(200) - stripBlock));
    m_replySummary->setGeometry(brwWebBrowser->x(), brwWebBrowser->geometry().bottom() + 1 + ui::twips(kStripGap),
                                brwWebBrowser->width(), ui::twips(kStripHeight));
}

void frmBrowser::Form_Unload() {
    if (!m_run->end()) return;
    timTimer.stop();
    // The page goes first: whatever the main window does on the signal, the password is off the disk.
    deletePageFile();
    m_sent.reset();
    emit closed(m_run->outcome());
}

void frmBrowser::timTimer_Timer() {
    if (brwWebBrowser->Busy()) {
        setWindowTitle(connectingCaption() + m_run->tag());
        Text1->setVisible(!Text1->isVisible());
    } else {
        Text1->setVisible(true);
        if (pageCount() > 1) m_run->showTitle();
    }
}

void frmBrowser::brwWebBrowser_DownloadComplete() {
    setWindowTitle(uploadCaption() + m_run->tag());
}

void frmBrowser::setPaging(int pageCount, std::chrono::milliseconds minimumInterval) {
    UploadWindow::setPaging(pageCount, minimumInterval);
    // A page already shown gets its title now; one still loading gets it when it has loaded.
    if (!windowTitle().isEmpty()) m_run->showTitle();
}

void frmBrowser::setEarlierRefusals(const QList<browser::EarlierRefusal>& refusals) {
    m_earlierRefusals->setRefusals(refusals);
}

void frmBrowser::postNextPage(int pageNumber) {
    m_run->ask(pageNumber);
}

void frmBrowser::postScheduledPage(int pageNumber) {
    QFile file(m_pageFile);
    QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const std::optional<browser::PagePost> post = browser::readPagePost(bytes);
    if (!post || !m_rule.allows(post->action) || m_rule.isPage(post->action)) {
        bytes.fill('\0');
        m_run->cannotPost(pageNumber);
        return;
    }
    // The reply of this page names its QSOs; the file now holds this page until the next is asked for.
    m_sent = reply::readSentPage(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))
                 .value_or(reply::SentPage{});
    bytes.fill('\0');
    QWebEngineHttpRequest request(post->action, QWebEngineHttpRequest::Post);
    request.setHeader("Content-Type", browser::kFormContentType);
    request.setPostData(post->body);
    m_ownPostStarting = true;
    m_run->started(pageNumber);
    timTimer.start();
    brwWebBrowser->load(request);
}

void frmBrowser::cboAddress_Click() {
    timTimer.start();
    brwWebBrowser->Navigate(cboAddress->currentText());
}

bool frmBrowser::cboAddress_KeyPress(const QKeyEvent& key) {
    // Other keys edit the text as usual.
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
    cboAddress_Click();
    return true;
}

void frmBrowser::tellLoad(const QWebEngineLoadingInfo& info) {
    // Only what comes from the upload address is the service's; the page itself says nothing.
    const bool fromService = m_rule.allows(info.url()) && !m_rule.isPage(info.url());
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        ++m_loadSerial;
        if (!fromService) return;
        // From here on the service may have the page, until its answer tells what it did.
        if (m_ownPostStarting || m_run->underWay()) {
            // The window's own post of a later page, or the service sending the post on.
        } else if (m_run->userPosts()) {
            m_run->started(1); // the user's press posts page 1 (again, for a run of one page)
        } else {
            return; // a load that carries no page of the run (a link of a reply, say)
        }
        m_ownPostStarting = false;
        m_postSerial = m_loadSerial;
        return;
    }
    if (!fromService) return;
    const bool carriesPage = m_run->underWay() && m_loadSerial == m_postSerial;
    if (const std::optional<reply::LoadFailure> failure = browser::loadFailureOf(info)) {
        // The engine still shows its own page (or the server's) for the failure, as it came.
        const int httpStatus = *failure == reply::LoadFailure::Http ? info.errorCode() : 0;
        const QString text = ui::fromCore(reply::loadFailureText(*failure, httpStatus));
        if (!carriesPage) {
            m_replySummary->setPlainText(text);
            return;
        }
        m_run->answered({.kind = reply::UploadOutcome::Kind::Failed, .failure = *failure, .httpStatus = httpStatus},
                        text);
        return;
    }
    if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus) return;
    // The page's text as the engine shows it; the page runs no script, and none is needed for this.
    const int serial = m_loadSerial;
    QPointer<frmBrowser> self(this);
    brwWebBrowser->page()->toPlainText([self, serial](const QString& text) {
        if (self && self->m_loadSerial == serial) self->readReply(text);
    });
}

const reply::SentPage& frmBrowser::sentPage() {
    if (!m_sent) {
        // The page is this window's until it closes, so it is still the one that was posted.
        QFile page(m_pageFile);
        const QByteArray bytes = page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
        m_sent = reply::readSentPage(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))
                     .value_or(reply::SentPage{});
    }
    return *m_sent;
}

void frmBrowser::readReply(const QString& pageText) {
    // The reader is linear, yet a reply has no upper size (a megabyte of anything takes tens of
    // milliseconds), so it is read on a thread of the pool and the window goes on meanwhile. Read
    // in memory and shown; nothing of it is kept elsewhere or logged.
    const int serial = m_loadSerial;
    QPointer<frmBrowser> self(this);
    QThreadPool::globalInstance()->start([self, serial, text = pageText.toStdU16String(), sent = sentPage()] {
        auto summary = std::make_shared<reply::ReplySummary>(reply::readReply(text, sent));
        auto strip = std::make_shared<QString>(ui::fromCore(reply::summaryText(*summary)));
        // Back on the window's thread; a window closed or a reply replaced meanwhile takes nothing.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, serial, summary, strip] {
                if (self && self->m_loadSerial == serial) self->showReply(std::move(*summary), *strip);
            },
            Qt::QueuedConnection);
    });
}

void frmBrowser::showReply(reply::ReplySummary summary, const QString& strip) {
    if (!m_run->underWay() || m_loadSerial != m_postSerial) {
        m_replySummary->setPlainText(strip); // shown, but it answers no page of the run
        return;
    }
    m_run->answered({.kind = reply::UploadOutcome::Kind::Answered, .summary = std::move(summary)}, strip);
}

void frmBrowser::deletePageFile() {
    // Once only: the next run writes its page to the same path, possibly before this window is gone.
    if (!m_ownsPage) return;
    m_ownsPage = false;
    // A file already gone, or one that cannot be removed, is not reported.
    QFile::remove(m_pageFile);
    platform::cancelRemoveFileAtExit();
}
