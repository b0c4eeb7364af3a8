// SPDX-License-Identifier: GPL-3.0-or-later
#include "netupload/frmupload.h"

#include "platform/files.h"
#include "platform/remove_at_exit.h"
#include "reply/reply_reader.h"
#include "service/service.h"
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
#include <string>

namespace {

// A page larger than this is not the converter's (a log of a hundred thousand QSOs is about 20 MB).
constexpr std::size_t kMostPageBytes = std::size_t{1} << 30;
// The post waits this long for the next byte from the service before it gives up.
constexpr int kTransferTimeoutMs = 120'000;

QString serviceName() {
    return ui::fromCore(service::kServiceName);
}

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
    setWindowTitle(serviceName() + QStringLiteral("アップロード"));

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

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(what);
    layout->addWidget(cmdUpload, 0, Qt::AlignHCenter);
    layout->addWidget(new QLabel(serviceName() + QStringLiteral("の返答:"), this));
    layout->addWidget(txtReply, 1);
    layout->addWidget(m_replySummary);

    resize(ui::twips(7750), ui::twips(7200));
    ui::centreOnScreen(this);

    // Until it is read and deleted, the page goes with the process, however that ends.
    if (const auto path = platform::pathFromText(m_pageFile.toStdU16String()); m_ownsPage && path) {
        platform::removeFileAtExit(*path);
    }
}

frmUpload::~frmUpload() {
    deletePageFile();
    forgetForm();
}

void frmUpload::openPage(const QString& startingAddress) {
    if (startingAddress.isEmpty()) return;
    std::string bytes;
    const auto path = platform::pathFromText(m_pageFile.toStdU16String());
    platform::Result<void> read = platform::Failure{u"アップロード用のページを開けません。"};
    // Only the upload page itself is opened here: the window is no browser.
    if (path && m_rule.isPage(browser::addressToUrl(startingAddress))) {
        read = platform::readWholeFile(*path, bytes, kMostPageBytes);
    }
    deletePageFile();
    if (!read) {
        showFailure(ui::fromCore(read.message()));
        return;
    }
    auto form = netupload::readUploadForm(QByteArray::fromStdString(bytes));
    m_sent = reply::readSentPage(bytes).value_or(reply::SentPage{});
    std::fill(bytes.begin(), bytes.end(), '\0');
    if (!form) {
        showFailure(ui::fromCore(form.message()));
        return;
    }
    m_form = std::move(form.value());
    lblAccount->setText(m_form->account);
    lblRecords->setText(QStringLiteral("%1件").arg(m_form->records));
    cmdUpload->setEnabled(true);
    cmdUpload->setFocus();
}

void frmUpload::cmdUpload_Click() {
    if (!m_form || m_reply) return;
    const QUrl action(m_form->action, QUrl::StrictMode);
    // The form carries the password: it goes to the service's host and nowhere else.
    if (!m_rule.allows(action) || m_rule.isPage(action)) {
        showFailure(serviceName() + QStringLiteral("以外の宛先には送信しません（%1）。").arg(action.host()));
        return;
    }
    QNetworkRequest request(action);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    m_redirectRefused = false;
    // From here on the service may have the page, until its answer tells what it did.
    m_outcome = {.kind = reply::UploadOutcome::Kind::Unanswered};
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
    setWindowTitle(serviceName() + QStringLiteral("に接続中。お待ち下さい・・・・"));
    m_replySummary->clear();
    txtReply->clear();
}

void frmUpload::postFinished(QNetworkReply* reply) {
    reply->deleteLater();
    unsetCursor();
    setWindowTitle(serviceName() + QStringLiteral("アップロード"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString text = answerText(reply->readAll());
    txtReply->setPlainText(text);
    const auto failure =
        m_redirectRefused ? std::optional(reply::LoadFailure::Other) : netupload::loadFailureOf(reply->error(), status);
    if (failure) {
        // The post may be tried again.
        cmdUpload->setEnabled(true);
        const int httpStatus = *failure == reply::LoadFailure::Http ? status : 0;
        showFailure(ui::fromCore(reply::loadFailureText(*failure, httpStatus)));
        m_outcome = {.kind = reply::UploadOutcome::Kind::Failed, .failure = *failure, .httpStatus = httpStatus};
        return;
    }
    // Read in memory and shown; nothing of it is kept elsewhere or logged. The page is answered:
    // a new upload is a new run of the main window.
    reply::ReplySummary summary = reply::readReply(text.toStdU16String(), m_sent);
    m_replySummary->setPlainText(ui::fromCore(reply::summaryText(summary)));
    m_outcome = {.kind = reply::UploadOutcome::Kind::Answered, .summary = std::move(summary)};
    forgetForm();
}

void frmUpload::showFailure(const QString& text) {
    m_replySummary->setPlainText(text);
}

void frmUpload::closeEvent(QCloseEvent* event) {
    // Closing is never refused; a post on its way is called off.
    Form_Unload();
    event->accept();
}

void frmUpload::Form_Unload() {
    if (m_unloaded) return;
    m_unloaded = true;
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }
    deletePageFile();
    forgetForm();
    tellClosed();
}

void frmUpload::tellClosed() {
    emit closed(m_outcome);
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
