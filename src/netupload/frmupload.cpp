// SPDX-License-Identifier: GPL-3.0-or-later
#include "netupload/frmupload.h"

#include "browser/page_run.h"
#include "platform/files.h"
#include "platform/remove_at_exit.h"
#include "reply/reply_reader.h"
#include "ui/layout.h"
#include "ui/text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

namespace {

// A page larger than this is not the converter's (a log of a hundred thousand QSOs is about 20 MB).
constexpr std::size_t kMostPageBytes = std::size_t{1} << 30;
// The post waits this long for the next byte from the service before it gives up.
constexpr int kTransferTimeoutMs = 120'000;

using browser::serviceName;
using browser::uploadCaption;

QFont pageFont(qreal points, bool bold = false) {
    return ui::windowsFont(QStringLiteral("ＭＳ Ｐゴシック"), points, bold);
}

// What the answer's bytes say as plain text: the page's own encoding where it names one (else
// UTF-8), the markup taken away, line breaks where the page breaks its lines.
QString answerText(const QByteArray& body) {
    QStringDecoder decoder = QStringDecoder::decoderForHtml(body);
    const QString html = decoder.isValid() ? decoder.decode(body) : QString::fromUtf8(body);
    return QTextDocumentFragment::fromHtml(html).toPlainText();
}

} // namespace

frmUpload::frmUpload(const QString& pageFile, const QString& uploadAddress, QWidget* parent)
    : UploadWindow(parent), m_pageFile(pageFile), m_rule(pageFile, uploadAddress), m_ownsPage(!pageFile.isEmpty()),
      m_network(new QNetworkAccessManager(this)) {
    setObjectName(QStringLiteral("frmUpload"));
    // Sizeable, no minimise or maximise button; a tool window stays out of the taskbar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(uploadCaption());

    // The page's own words on the page's own yellow.
    auto* heading = new QLabel(this);
    heading->setObjectName(QStringLiteral("lblHeading"));
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    heading->setFont(pageFont(10));
    heading->setAutoFillBackground(true);
    QPalette yellow = heading->palette();
    yellow.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0x80));
    yellow.setColor(QPalette::WindowText, Qt::black);
    heading->setPalette(yellow);
    heading->setMargin(ui::twips(120));
    heading->setText(serviceName() + QStringLiteral("へデータをアップロードします。\n\n"
                                                    "下のボタンをクリックし、結果が表示されるまでお待ち下さい。\n"
                                                    "警告・エラー等の表示だった場合、確認の上必要に応じて再度"
                                                    "アップロードして下さい。"));

    lblAccount = new QLabel(this);
    lblAccount->setObjectName(QStringLiteral("lblAccount"));
    lblAccount->setTextFormat(Qt::PlainText);
    lblRecords = new QLabel(this);
    lblRecords->setObjectName(QStringLiteral("lblRecords"));
    auto* what = new QFormLayout;
    what->addRow(QStringLiteral("アカウント:"), lblAccount);
    what->addRow(QStringLiteral("送信するQSO:"), lblRecords);

    cmdUpload = new QPushButton(QStringLiteral("アップロード開始"), this);
    cmdUpload->setObjectName(QStringLiteral("cmdUpload"));
    cmdUpload->setEnabled(false);
    connect(cmdUpload, &QPushButton::clicked, this, [this] { cmdUpload_Click(); });

    txtReply = new QPlainTextEdit(this);
    txtReply->setObjectName(QStringLiteral("txtReply"));
    txtReply->setReadOnly(true);
    txtReply->setFont(ui::windowsFont(QStringLiteral("ＭＳ ゴシック"), 10));

    // Read-only, but its text can be selected and copied like any text.
    m_replySummary = new QPlainTextEdit(this);
    m_replySummary->setObjectName(QStringLiteral("replySummary"));
    m_replySummary->setReadOnly(true);
    m_replySummary->setFont(pageFont(10));
    m_replySummary->setFixedHeight(ui::twips(1200));

    m_earlierRefusals = new browser::EarlierRefusalsLine(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(what);
    layout->addWidget(m_earlierRefusals);
    layout->addWidget(cmdUpload, 0, Qt::AlignHCenter);
    layout->addWidget(new QLabel(serviceName() + QStringLiteral("の返答:"), this));
    layout->addWidget(txtReply, 1);
    layout->addWidget(m_replySummary);

    resize(ui::twips(7750), ui::twips(7200));
    ui::centreOnScreen(this);

    m_run.emplace(*this, *m_replySummary,
                  browser::PageRun::Hooks{.postDue = [this](int pageNumber) { postScheduledPage(pageNumber); },
                                          .connecting = [this] { return !m_reply.isNull(); },
                                          .cancelPost = [this] { cancelPost(); }});

    // The page goes with the process, however that ends; so does each later page that the main
    // window writes to the same path while the window is open, until it is read and deleted.
    if (const auto path = platform::pathFromText(m_pageFile.toStdU16String()); m_ownsPage && path) {
        platform::removeFileAtExit(*path);
    }
}

frmUpload::~frmUpload() {
    // A window deleted without closing: a post's end must not reach a window half gone.
    if (m_reply) disconnect(m_reply, nullptr, this, nullptr);
    deletePageFile();
    forgetForm();
}

platform::Result<void> frmUpload::takePage(std::string& bytes) {
    platform::Result<void> read = platform::Failure{u"アップロード用のページを開けません。"};
    if (const auto path = platform::pathFromText(m_pageFile.toStdU16String()); path && m_ownsPage) {
        read = platform::readWholeFile(*path, bytes, kMostPageBytes);
    }
    // A file already gone, or one that cannot be removed, is not reported.
    if (m_ownsPage) QFile::remove(m_pageFile);
    return read;
}

platform::Result<void> frmUpload::keepForm(std::string& bytes) {
    auto form = netupload::readUploadForm(QByteArray::fromStdString(bytes));
    forgetForm();
    m_sent = reply::readSentPage(bytes).value_or(reply::SentPage{});
    std::fill(bytes.begin(), bytes.end(), '\0');
    if (!form) {
        return platform::Failure{form.message()};
    }
    m_form = std::move(form.value());
    return {};
}

void frmUpload::openPage(const QString& startingAddress) {
    if (startingAddress.isEmpty()) return;
    std::string bytes;
    // Only the upload page itself is opened here: the window is no browser.
    const bool isPage = m_rule.isPage(browser::addressToUrl(startingAddress));
    platform::Result<void> read = takePage(bytes);
    if (!isPage) read = platform::Failure{u"アップロード用のページを開けません。"};
    if (read) read = keepForm(bytes);
    std::fill(bytes.begin(), bytes.end(), '\0');
    if (!read) {
        showFailure(ui::fromCore(read.message()));
        return;
    }
    lblAccount->setText(m_form->account);
    lblRecords->setText(QStringLiteral("%1件").arg(m_form->records));
    cmdUpload->setEnabled(true);
    cmdUpload->setFocus();
}

void frmUpload::setPaging(int pageCount, std::chrono::milliseconds minimumInterval) {
    UploadWindow::setPaging(pageCount, minimumInterval);
    m_run->showTitle();
}

void frmUpload::setEarlierRefusals(const QList<browser::EarlierRefusal>& refusals) {
    m_earlierRefusals->setRefusals(refusals);
}

void frmUpload::cmdUpload_Click() {
    // The user's press posts page 1 (again, after a failure, in a run of one page); the later
    // pages of a run are the window's own to post.
    if (!m_form || m_reply || m_run->closing() || !m_run->userPosts()) return;
    const QUrl action(m_form->action, QUrl::StrictMode);
    // The form carries the password: it goes to the service's host and nowhere else.
    if (!m_rule.allows(action) || m_rule.isPage(action)) {
        showFailure(serviceName() + QStringLiteral("以外の宛先には送信しません（%1）。").arg(action.host()));
        return;
    }
    m_replySummary->clear();
    startPost(1);
}

void frmUpload::startPost(int pageNumber) {
    QNetworkRequest request(QUrl(m_form->action, QUrl::StrictMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    m_redirectRefused = false;
    m_reply = m_network->post(request, netupload::formBody(*m_form));
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& to) {
        if (m_rule.allows(to) && !m_rule.isPage(to)) {
            emit reply->redirectAllowed();
        } else {
            m_redirectRefused = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { postFinished(reply); });
    cmdUpload->setEnabled(false);
    setCursor(Qt::BusyCursor);
    txtReply->clear();
    m_run->started(pageNumber);
}

void frmUpload::postFinished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != m_reply) return;
    m_reply = nullptr;
    unsetCursor();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString text = answerText(reply->readAll());
    txtReply->setPlainText(text);
    const auto failure =
        m_redirectRefused ? std::optional(reply::LoadFailure::Other) : netupload::loadFailureOf(reply->error(), status);
    if (failure) {
        // A run of one page may be posted again; in a longer run the main window decides what
        // follows a failed page, and the window posts only what it is asked for.
        if (pageCount() <= 1) {
            cmdUpload->setEnabled(true);
        } else {
            forgetForm();
        }
        const int httpStatus = *failure == reply::LoadFailure::Http ? status : 0;
        m_run->answered({.kind = reply::UploadOutcome::Kind::Failed, .failure = *failure, .httpStatus = httpStatus},
                        ui::fromCore(reply::loadFailureText(*failure, httpStatus)));
        return;
    }
    // Read in memory and shown; nothing of it is kept elsewhere or logged. The page is answered:
    // its form is not sent again from this window.
    reply::ReplySummary summary = reply::readReply(text.toStdU16String(), m_sent);
    const QString strip = ui::fromCore(reply::summaryText(summary));
    forgetForm();
    m_run->answered({.kind = reply::UploadOutcome::Kind::Answered, .summary = std::move(summary)}, strip);
}

void frmUpload::postNextPage(int pageNumber) {
    // Once the window is closing, nothing more is posted or answered, and the page file goes at
    // the close.
    if (m_run->closing()) return;
    // Whatever is asked, the page now in the file is read and deleted at once: it holds the
    // password, and the window is the only one that would delete it.
    std::string bytes;
    platform::Result<void> read = takePage(bytes);
    if (m_run->isNextPage(pageNumber)) {
        if (read) read = keepForm(bytes);
        if (!read) forgetForm(); // told when its time comes, as a page that cannot be posted
    }
    std::fill(bytes.begin(), bytes.end(), '\0');
    m_run->ask(pageNumber);
}

void frmUpload::postScheduledPage(int pageNumber) {
    const QUrl action = m_form ? QUrl(m_form->action, QUrl::StrictMode) : QUrl();
    if (!m_form || !m_rule.allows(action) || m_rule.isPage(action)) {
        forgetForm();
        m_run->cannotPost(pageNumber);
        return;
    }
    startPost(pageNumber);
}

void frmUpload::showFailure(const QString& text) {
    m_replySummary->setPlainText(text);
}

void frmUpload::closeEvent(QCloseEvent* event) {
    // A close while a page is under way waits for its answer; a second close calls the post off.
    if (m_run->closeWaits()) {
        event->ignore();
        return;
    }
    Form_Unload();
    event->accept();
}

void frmUpload::cancelPost() {
    if (!m_reply) return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void frmUpload::Form_Unload() {
    if (!m_run->end()) return;
    cancelPost();
    // The page goes first: whatever the main window does on the signal, the password is off the disk.
    deletePageFile();
    forgetForm();
    tellClosed();
}

void frmUpload::tellClosed() {
    emit closed(m_run->outcome());
}

void frmUpload::deletePageFile() {
    // Once only: the next run writes its page to the same path, possibly before this window is gone.
    if (!m_ownsPage) return;
    m_ownsPage = false;
    // A file already gone, or one that cannot be removed, is not reported.
    QFile::remove(m_pageFile);
    platform::cancelRemoveFileAtExit();
}

void frmUpload::forgetForm() {
    // The field holds the password: its bytes are overwritten before the memory is given back.
    if (m_form) m_form->adifData.fill('\0');
    m_form.reset();
    std::fill(m_sent.password.begin(), m_sent.password.end(), u'\0');
    m_sent = {};
}
