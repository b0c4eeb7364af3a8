// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace demo {

// A stand-in for the QSL service on 127.0.0.1, for the tests and the demo (nothing goes beyond this
// machine): records every HTTP request it receives and answers each, after a delay if asked, with
// one fixed response or with what a function of the request gives (see ServiceModel).
class StandInService : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
        QByteArray body;
        // When its first byte came.
        std::chrono::steady_clock::time_point received;
        QByteArray header(const QByteArray& name) const;
    };
    // The whole HTTP response to a request.
    using Responder = std::function<QByteArray(const Request&)>;

    // A certificate and its key (PEM) for a stand-in on https, as a server whose certificate the
    // engine does not trust would be.
    struct Tls {
        QByteArray certificate;
        QByteArray key;
    };

    StandInService(QByteArray response, int delayMs = 0, const std::optional<Tls>& tls = std::nullopt);
    explicit StandInService(Responder responder, int delayMs = 0);
    // The delay of the answers to requests that come from now on.
    void setDelayMs(int delayMs) { m_delayMs = delayMs; }

    bool listening() const { return m_server->isListening(); }
    // http://127.0.0.1:<port><path> (https with Tls)
    QString address(const QString& path = QStringLiteral("/qslcard/importADIF.cfm")) const;
    const std::vector<Request>& requests() const { return m_requests; }
    // Connections accepted, whether or not a whole request followed.
    int connections() const { return m_connections; }

    static QByteArray htmlResponse(const QByteArray& body, const QByteArray& contentType = "text/html");

private:
    void listen(const std::optional<Tls>& tls);
    void onConnection();

    std::unique_ptr<QTcpServer> m_server;
    Responder m_responder;
    int m_delayMs;
    std::vector<Request> m_requests;
    int m_connections = 0;
};

// The value of one field of an application/x-www-form-urlencoded body, as the bytes that were encoded.
QByteArray formField(const QByteArray& body, const QByteArray& name);

// A small model of the service's upload address, to answer a StandInService: it reads the ADIF of
// each post (the field ADIFData, Windows-31J) by its counts, keeps the QSOs it added for each
// account and answers as the service does: a duplicate warning for each QSO it already holds
// (call sign, UTC date and time, band, mode), a refusal for a mode it was told to refuse, then
// "Result: N out of M records added"; or, when told to, only an Error line or an HTTP error status,
// adding nothing.
class ServiceModel {
public:
    struct Qso {
        QByteArray call, date, time, band, mode; // mode: SUBMODE where the record has one, else MODE
        bool operator<(const Qso& other) const {
            return std::tie(call, date, time, band, mode) <
                   std::tie(other.call, other.date, other.time, other.band, other.mode);
        }
    };

    // QSOs whose MODE or SUBMODE is this one are refused ("Bad Mode").
    void refuseMode(const QByteArray& mode) { m_refusedModes.insert(mode.toUpper()); }
    // Every post from now on is answered "Error: <text>" (an empty text: no more).
    void answerError(const QByteArray& text) { m_error = text; }
    // Every post from now on is answered with this HTTP status and a page of the server's own
    // (0: no more), taking nothing.
    void answerHttpStatus(int status) { m_httpStatus = status; }
    // What it holds for the account (EQSL_USER, in upper case).
    const std::set<Qso>& held(const QByteArray& user) const;

    // The response to a post; a request without ADIFData is answered as the service does.
    QByteArray respond(const StandInService::Request& request);
    StandInService::Responder responder() {
        return [this](const StandInService::Request& request) { return respond(request); };
    }

private:
    std::set<QByteArray> m_refusedModes;
    QByteArray m_error;
    int m_httpStatus = 0;
    std::map<QByteArray, std::set<Qso>> m_held;
};

} // namespace demo
