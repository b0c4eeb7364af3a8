// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The service's answer to an upload, read and told in Japanese.
//
// The service answers the upload form with a short page of English lines ended by <BR>, e.g.
//   Result: 18 out of 20 records added
//   Warning: Y=2013 M=08 D=11 F6ARS 15M JT65 Bad record: Duplicate
//   Error: No match on eQSL_User/eQSL_Pswd
// readReply() turns the page's text into a ReplySummary, naming each QSO a line speaks of by the
// QSO of the page it was sent in; summaryText() and statusLine() give the Japanese texts that the
// upload window and the main window show. Nothing here logs, and no kept text carries the account's
// password, however the page echoes it (by its field's name or by its value, as sent, with its
// characters escaped for HTML or for an address, or broken across lines).

#include "reply/sent_page.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reply {

// What one line of the service's answer says.
enum class LineKind {
    Result,      // "Result: 18 out of 20 records added": ReplyLine::added, ::received
    Duplicate,   // "Warning: <QSO> Bad record: Duplicate": already in the service's log
    Refused,     // "Warning: <QSO> Bad <field>: <value>": not added for that reason
    Caution,     // "Caution: ...": the QSO was taken all the same
    Error,       // "Error: ...", "Processor Overload": nothing of the upload was registered; ::error
    Information, // "Information: Received 120 bytes": ReplyLine::bytes
    Taken,       // "Information: From: ...": one line for each QSO taken
    Unknown,     // any other line: shown as it came, in English
};

// Why the service registered nothing.
enum class ErrorKind {
    None,
    WrongAccount,     // "No match on eQSL_User/eQSL_Pswd", "No such Username/Password found"
    NoAccountForDate, // "No match on eQSL_User/eQSL_Pswd for date 20231114 22:13": ::date, ::time
    MissingUser,      // "Missing eQSL_User"
    MissingPassword,  // "Missing eQSL_Pswd"
    MissingData,      // "Missing ADIFData parameter"
    MultipleAccounts, // "Multiple accounts match eQSL_User/eQSL_Pswd", perhaps "for date ...": ::date, ::time
    SystemDown,       // "... down ... until 0300Z": ::until
    Overload,         // "Processor Overload"
    Other,            // any other error: its text as it came
};

struct ReplyLine {
    LineKind kind = LineKind::Unknown;
    // The line as the service wrote it: markup removed, blanks trimmed at both ends, and any
    // password the service echoed taken out.
    std::u16string text{};
    // Duplicate and Refused: the QSO the line names, each empty where the line does not give it.
    // NoAccountForDate and MultipleAccounts: the date (and time) the error names.
    std::u16string date{}; // YYYYMMDD, UTC, as the page sends QSO_DATE
    std::u16string time{}; // HHMM, UTC
    std::u16string call{};
    std::u16string band{}; // as the service wrote it, "15M"
    std::u16string mode{};
    // Duplicate and Refused: what the service found wrong, e.g. "Mode" and "FT2", "record" and "Duplicate".
    std::u16string field{};
    std::u16string value{};
    // Duplicate and Refused: the QSO of the page that the line names (an index of ReplySummary::sent):
    // of those with its call sign, UTC date, band and mode (where the line and the QSO give them),
    // the first that no earlier line naming it alike took; -1 for none.
    std::int32_t sent = -1;
    // Result: records added, out of records received.
    std::int32_t added = 0;
    std::int32_t received = 0;
    // Information: bytes the service received.
    std::int64_t bytes = 0;
    // Error: why; SystemDown: until when, HHMM in UTC.
    ErrorKind error = ErrorKind::None;
    std::u16string until{};

    bool operator==(const ReplyLine&) const = default;
};

// What kind of page the text came from.
enum class PageKind {
    Reply,    // the service's answer (its opening comment or at least one line of its forms)
    Empty,    // nothing but blanks and markup
    NotReply, // some other page: an error page of the engine or of a server, a login page, ...
};

struct ReplySummary {
    PageKind page = PageKind::Empty;
    // Every line the service wrote, in order, blank lines left out. Empty unless page == Reply:
    // the lines of another page are not the service's and are not kept.
    std::vector<ReplyLine> lines{};
    // The QSOs of the page that was posted, in the page's order; empty when it is not known.
    std::vector<SentQso> sent{};
    // From the first Result line; hasResult is false when the answer gives no count.
    bool hasResult = false;
    std::int32_t added = 0;
    std::int32_t received = 0;
    // Counts of the lines of those kinds.
    int duplicates = 0;
    int refused = 0;
    int cautions = 0;
    int taken = 0;
    int errors = 0;
    int unknown = 0;
    // The first Error line's reason; None without one.
    ErrorKind error = ErrorKind::None;

    // Any Error line: the service registered nothing of the upload.
    bool registeredNothing() const { return errors > 0; }
    // "Result: 0 out of 0 records added": the service could read no record of what was sent.
    bool nothingRead() const { return hasResult && received == 0; }
};

// Reads the page's text: what QWebEnginePage::toPlainText gives, or the page's HTML itself
// (lines ended by <BR>, the opening comment, entities). Words and prefixes match whatever their
// case, and blanks around them may be doubled or missing. Never fails: what is not understood is
// kept as Unknown lines, and a page that is not the service's answer says so in `page`. sent is
// what was posted: its QSOs name the lines' QSOs, its password is taken out wherever it shows.
// Linear in the text's length, whatever it holds.
ReplySummary readReply(std::u16string_view pageText, const SentPage& sent = {});

// The summary in Japanese for the upload window's strip: lines joined by '\n', e.g.
//   eQSLに20件中18件が登録されました。
//   重複（すでに登録済み）2件:
//   ・2013/08/12 00:15 JST F6ARS 15M JT65
//   ・2013/08/12 UTC JA1XYZ 40M CW
// A QSO that a QSO of the page matches is named by its date and time in JST, the others by the
// service's UTC date.
std::u16string summaryText(const ReplySummary& summary);

// A QSO's UTC date and time as the strip names it, in JST: "20130811", "1515" is
// "2013/08/12 00:15 JST" (without a time, the date alone). Empty when they are no date
// (YYYYMMDD) and time (HHMM).
std::u16string qsoTimeText(std::u16string_view utcDate, std::u16string_view utcTime);
// A day, "20261220", as "2026/12/20"; empty when it is no date.
std::u16string dayText(std::u16string_view date);

// The summary in one line for the main window's status box, e.g. 「eQSL: 20件中18件登録、重複2件」.
std::u16string statusLine(const ReplySummary& summary);

// Why the upload page or the service's answer could not be loaded.
enum class LoadFailure {
    Connection, // no connection, or the connection was refused or closed
    HostNotFound,
    TimedOut,
    Certificate, // the server's certificate was refused
    Http,        // the server answered with an HTTP error status
    Other,
};

// Why no answer could be read, in Japanese for the strip: 「eQSLに接続できませんでした（理由）。」, or for
// LoadFailure::Http that the service answered with an error (and httpStatus when it is not 0).
std::u16string loadFailureText(LoadFailure failure, int httpStatus = 0);

// What came of an upload window, as it hands it to the main window when it closes.
struct UploadOutcome {
    enum class Kind {
        NotPosted,  // the page was never posted
        Unanswered, // posted, but the window closed before an answer came
        Failed,     // the post got no answer, or an HTTP error status: failure, httpStatus
        Answered,   // a page came back: summary
    };
    Kind kind = Kind::NotPosted;
    LoadFailure failure = LoadFailure::Other;
    int httpStatus = 0;
    ReplySummary summary{};

    // Whether the service told what it registered (it may still have registered nothing).
    bool answered() const { return kind == Kind::Answered && summary.page == PageKind::Reply; }
};

// The outcome in one line for the main window's status box; for an answer, statusLine(summary).
std::u16string statusLine(const UploadOutcome& outcome);

} // namespace reply
