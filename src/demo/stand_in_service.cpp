// SPDX-License-Identifier: GPL-3.0-or-later
#include "demo/stand_in_service.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

#include "reply/sent_page.h"

#include <QString>

namespace demo {

QByteArray StandInService::Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key == name.toLower()) return value;
    return {};
}

StandInService::StandInService(QByteArray response, int delayMs, const std::optional<Tls>& tls)
    : m_responder([response = std::move(response)](const Request&) { return response; }), m_delayMs(delayMs) {
    listen(tls);
}

StandInService::StandInService(Responder responder, int delayMs)
    : m_responder(std::move(responder)), m_delayMs(delayMs) {
    listen(std::nullopt);
}

void StandInService::listen(const std::optional<Tls>& tls) {
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(tls->certificate));
        configuration.setPrivateKey(QSslKey(tls->key, QSsl::Rsa));
        server->setSslConfiguration(configuration);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    connect(m_server.get(), &QTcpServer::newConnection, this, &StandInService::onConnection);
    m_server->listen(QHostAddress::LocalHost, 0);
}

QString StandInService::address(const QString& path) const {
    const bool tls = qobject_cast<const QSslServer*>(m_server.get()) != nullptr;
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_server->serverPort())
        .arg(path);
}

QByteArray StandInService::htmlResponse(const QByteArray& body, const QByteArray& contentType) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void StandInService::onConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connections;
        auto buffer = std::make_shared<QByteArray>();
        auto firstByte = std::make_shared<std::chrono::steady_clock::time_point>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, firstByte] {
            if (buffer->isEmpty()) *firstByte = std::chrono::steady_clock::now();
            buffer->append(socket->readAll());
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0) return;
            Request request;
            const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
            const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
            request.method = start.value(0);
            request.path = start.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon < 0) continue;
                request.headers.append({lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed()});
            }
            length = request.header("content-length").toLongLong();
            if (buffer->size() < headEnd + 4 + length) return;
            request.body = buffer->mid(headEnd + 4, length);
            request.received = *firstByte;
            buffer->clear();
            m_requests.push_back(std::move(request));
            // Answered as it came, whatever comes meanwhile.
            QTimer::singleShot(m_delayMs, socket, [socket, response = m_responder(m_requests.back())] {
                socket->write(response);
                socket->disconnectFromHost();
            });
        });
    }
}

QByteArray formField(const QByteArray& body, const QByteArray& name) {
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0 || pair.left(eq) != name) continue;
        QByteArray value = pair.mid(eq + 1);
        value.replace('+', ' ');
        return QByteArray::fromPercentEncoding(value);
    }
    return {};
}

namespace {

// The fields of an ADIF text, a map for each record up to <EOR>; values by their counts (bytes).
std::vector<std::map<QByteArray, QByteArray>> adifRecords(const QByteArray& adif, QByteArray& user) {
    std::vector<std::map<QByteArray, QByteArray>> records;
    std::map<QByteArray, QByteArray> record;
    for (qsizetype at = adif.indexOf('<'); at >= 0; at = adif.indexOf('<', at)) {
        const qsizetype close = adif.indexOf('>', at);
        if (close < 0) break;
        const QByteArray tag = adif.mid(at + 1, close - at - 1);
        at = close + 1;
        const qsizetype colon = tag.indexOf(':');
        if (colon < 0) {
            if (tag.toUpper() == "EOR" && !record.empty()) records.push_back(std::move(record));
            record.clear();
            continue;
        }
        const QByteArray name = tag.left(colon).toUpper();
        const QByteArray value = adif.mid(at, tag.mid(colon + 1).split(':').value(0).toLongLong());
        at += value.size();
        if (name == "EQSL_USER") {
            user = value.toUpper();
        } else if (name != "EQSL_PSWD" && name != "ADIF_VER") {
            record[name] = value;
        }
    }
    return records;
}

QByteArray line(const QByteArray& text) {
    return text + "<BR>\r\n";
}

} // namespace

const std::set<ServiceModel::Qso>& ServiceModel::held(const QByteArray& user) const {
    static const std::set<Qso> none;
    const auto it = m_held.find(user.toUpper());
    return it == m_held.end() ? none : it->second;
}

QByteArray ServiceModel::respond(const StandInService::Request& request) {
    if (m_httpStatus != 0) {
        const QByteArray page = "<HTML><BODY>Server error</BODY></HTML>";
        return "HTTP/1.1 " + QByteArray::number(m_httpStatus) +
               " Error\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(page.size()) +
               "\r\nConnection: close\r\n\r\n" + page;
    }
    const QByteArray adif = formField(request.body, "ADIFData");
    QByteArray body = "<HTML>\r\n<BODY>\r\n";
    auto answer = [&body](const QByteArray& lines) {
        return StandInService::htmlResponse(body + lines + "</BODY>\r\n</HTML>\r\n");
    };
    if (adif.isEmpty()) return answer(line("Error: Missing ADIFData parameter"));
    if (!m_error.isEmpty()) return answer(line("Error: " + m_error));
    body += line("Information: Received " + QByteArray::number(adif.size()) + " bytes");
    QByteArray user;
    const auto records = adifRecords(adif, user);
    if (user.isEmpty()) return answer(line("Error: Missing eQSL_User"));
    std::set<Qso>& held = m_held[user];
    int added = 0;
    for (const auto& record : records) {
        auto value = [&record](const char* name) {
            const auto it = record.find(name);
            return it == record.end() ? QByteArray() : it->second;
        };
        Qso qso{value("CALL").toUpper(), value("QSO_DATE"), value("TIME_ON").left(4), value("BAND").toUpper(),
                value("SUBMODE").isEmpty() ? value("MODE").toUpper() : value("SUBMODE").toUpper()};
        if (qso.band.isEmpty()) {
            qso.band = QString::fromStdU16String(reply::bandOf(QString::fromLatin1(value("FREQ")).toStdU16String()))
                           .toLatin1();
        }
        const QByteArray named = "Warning: Y=" + qso.date.left(4) + " M=" + qso.date.mid(4, 2) +
                                 " D=" + qso.date.mid(6, 2) + " " + qso.call + " " + qso.band + " " + qso.mode;
        if (m_refusedModes.contains(value("MODE").toUpper()) || m_refusedModes.contains(value("SUBMODE").toUpper())) {
            body += line(named + " Bad Mode: " + qso.mode);
        } else if (!held.insert(qso).second) {
            body += line(named + " Bad record: Duplicate");
        } else {
            ++added;
        }
    }
    return answer(line("Result: " + QByteArray::number(added) + " out of " +
                       QByteArray::number(static_cast<qsizetype>(records.size())) + " records added"));
}

} // namespace demo
