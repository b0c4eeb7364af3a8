// SPDX-License-Identifier: GPL-3.0-or-later
#include "netupload/upload_form.h"

#include "platform/codepage.h"

#include <QByteArrayView>

namespace netupload {

namespace {

constexpr QByteArrayView kFormStart = "<FORM METHOD=POST ACTION=\"";
constexpr QByteArrayView kFieldStart = "<INPUT TYPE=HIDDEN NAME=\"ADIFData\" VALUE=\"";

// The text between start and the next quotation mark after it, or nothing.
std::optional<QByteArray> quotedAfter(const QByteArray& page, QByteArrayView start) {
    const qsizetype from = page.indexOf(start);
    if (from < 0) return std::nullopt;
    const qsizetype begin = from + start.size();
    const qsizetype end = page.indexOf('"', begin);
    if (end < 0) return std::nullopt;
    return page.mid(begin, end - begin);
}

// An attribute's value as the browser reads it: the named references the page writer uses (and
// decimal ones for ASCII) resolved; an ampersand that starts none of them stays. None of these
// bytes can be the second byte of a Windows-31J character, so working on the bytes is exact.
QByteArray resolveReferences(const QByteArray& value) {
    static const std::pair<QByteArrayView, char> named[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size();) {
        if (value[i] != '&') {
            out += value[i++];
            continue;
        }
        const QByteArrayView rest = QByteArrayView(value).sliced(i);
        bool resolved = false;
        for (const auto& [reference, byte] : named) {
            if (rest.startsWith(reference)) {
                out += byte;
                i += reference.size();
                resolved = true;
                break;
            }
        }
        if (!resolved && rest.startsWith("&#")) {
            const qsizetype semicolon = rest.indexOf(';');
            bool ok = false;
            const int code = semicolon > 2 ? rest.sliced(2, semicolon - 2).toInt(&ok) : 0;
            if (ok && code > 0 && code < 0x80) {
                out += static_cast<char>(code);
                i += semicolon + 1;
                resolved = true;
            }
        }
        if (!resolved) out += value[i++];
    }
    return out;
}

// Every line end (CR LF, a lone CR or a lone LF) as CR LF: what a browser sends for a field's text.
QByteArray crlfLines(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() + text.size() / 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// The value of the first ADIF field called name ("<NAME:length>value"), whatever the case of its
// name; nothing where there is none or its length runs past the text.
std::optional<QByteArray> adifValue(const QByteArray& adif, QByteArrayView name) {
    const QByteArray tag = '<' + name.toByteArray().toUpper() + ':';
    const qsizetype at = adif.toUpper().indexOf(tag);
    if (at < 0) return std::nullopt;
    const qsizetype digits = at + tag.size();
    const qsizetype close = adif.indexOf('>', digits);
    bool ok = false;
    const qsizetype length = close > digits ? adif.mid(digits, close - digits).toLongLong(&ok) : 0;
    if (!ok || length < 0 || close + 1 + length > adif.size()) return std::nullopt;
    return adif.mid(close + 1, length);
}

} // namespace

platform::Result<UploadForm> readUploadForm(const QByteArray& page) {
    const auto action = quotedAfter(page, kFormStart);
    const auto field = quotedAfter(page, kFieldStart);
    if (!action || !field) {
        return platform::Failure{u"アップロード用のページにデータがありません。もう一度実行して下さい。"};
    }
    UploadForm form;
    form.action = QString::fromLatin1(resolveReferences(*action));
    form.adifData = crlfLines(resolveReferences(*field));
    form.records = static_cast<int>(form.adifData.toUpper().count("<EOR>"));
    if (const auto user = adifValue(form.adifData, "EQSL_USER")) {
        const auto text = platform::decodeWindows31J(std::string_view(user->constData(), user->size()));
        form.account = text ? QString::fromStdU16String(text.value()) : QString::fromLatin1(*user);
    }
    return form;
}

QByteArray formBody(const UploadForm& form) {
    // The bytes a browser leaves as they are: letters, digits and * - . _; a blank becomes '+'.
    return "ADIFData=" + form.adifData.toPercentEncoding(" *", "~").replace(' ', '+');
}

std::optional<reply::LoadFailure> loadFailureOf(QNetworkReply::NetworkError error, int httpStatus) {
    using Failure = reply::LoadFailure;
    if (httpStatus >= 400) return Failure::Http;
    switch (error) {
    case QNetworkReply::NoError:
        return std::nullopt;
    case QNetworkReply::HostNotFoundError:
        return Failure::HostNotFound;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer's time limit ran out
        return Failure::TimedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return Failure::Certificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return Failure::Connection;
    default:
        return Failure::Other;
    }
}

} // namespace netupload
