// SPDX-License-Identifier: GPL-3.0-or-later
#include "reply/reply_reader.h"

#include "platform/text.h"
#include "reply/password_echo.h"
#include "reply/text_scan.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

namespace reply {

using namespace scan;

namespace {

struct Token {
    std::size_t begin;
    View text;
};

std::vector<Token> tokens(View text) {
    std::vector<Token> out;
    std::size_t at = 0;
    while (at < text.size()) {
        if (isBlank(text[at])) {
            ++at;
            continue;
        }
        const std::size_t begin = at;
        while (at < text.size() && !isBlank(text[at])) {
            ++at;
        }
        out.push_back({begin, text.substr(begin, at - begin)});
    }
    return out;
}

// A count as the service writes it; nullopt for anything else or for more than fits.
std::optional<std::int64_t> number(View text, std::size_t maxDigits) {
    const auto value = platform::digitsValue(text, maxDigits);
    return value ? std::optional<std::int64_t>(static_cast<std::int64_t>(*value)) : std::nullopt;
}

// --- From the page to its lines ---------------------------------------------------------------

bool looksLikeHtml(View text) {
    static constexpr std::array<View, 9> kMarks = {u"<br", u"<!--", u"<html", u"<body", u"<head",
                                                   u"<p>", u"<pre", u"<div",  u"<title"};
    // One pass: every mark begins with '<'.
    for (std::size_t at = text.find(u'<'); at != npos; at = text.find(u'<', at + 1)) {
        const View here = text.substr(at);
        if (std::any_of(kMarks.begin(), kMarks.end(), [&](View mark) { return startsWithNoCase(here, mark); })) {
            return true;
        }
    }
    return false;
}

// Tags after which the text goes on in a line of its own.
bool breaksLine(View name) {
    static constexpr std::array<View, 16> kBreaks = {u"br", u"p",  u"div", u"li", u"tr",  u"td",    u"h1",    u"h2",
                                                     u"h3", u"h4", u"h5",  u"h6", u"pre", u"title", u"table", u"hr"};
    return std::any_of(kBreaks.begin(), kBreaks.end(), [&](View b) { return equalsNoCase(name, b); });
}

bool isNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || isDigit(c);
}

struct PageText {
    std::u16string text; // lines ended by '\n'
    bool serviceComment = false;
};

// The text a browser would show of the page's HTML, with line ends where the page breaks lines.
// Every search ahead remembers what it found, so that no run of '<' or "<!--" is read twice.
PageText fromHtml(View html) {
    PageText page;
    std::u16string& out = page.text;
    out.reserve(html.size());
    std::size_t at = 0;
    std::size_t nextClose = 0; // the first '>' at or after `at` once looked for; npos: none is left
    bool closeKnown = false;
    while (at < html.size()) {
        const char16_t c = html[at];
        if (c == u'<' && html.substr(at, 4) == u"<!--") {
            const std::size_t close = html.find(u"-->", at + 4);
            const View comment = html.substr(at + 4, close == npos ? npos : close - at - 4);
            if (squeezed(comment).find(u"replyformeqsl.ccadifreal-timeinterface") != std::u16string::npos) {
                page.serviceComment = true;
            }
            at = close == npos ? html.size() : close + 3;
            continue;
        }
        if (c == u'<') {
            if (!closeKnown || (nextClose != npos && nextClose < at)) {
                nextClose = html.find(u'>', at);
                closeKnown = true;
            }
            std::size_t nameBegin = at + 1;
            if (nameBegin < html.size() && html[nameBegin] == u'/') {
                ++nameBegin;
            }
            std::size_t nameEnd = nameBegin;
            while (nameEnd < html.size() && isNameChar(html[nameEnd])) {
                ++nameEnd;
            }
            if (nextClose == npos || nameEnd == nameBegin) {
                // A lone '<' in the text.
                out.push_back(c);
                ++at;
                continue;
            }
            const View name = html.substr(nameBegin, nameEnd - nameBegin);
            const bool closing = nameBegin > at + 1;
            if (breaksLine(name)) {
                out.push_back(u'\n');
            }
            at = nextClose + 1;
            // Nothing of a script or a style sheet is text.
            if (!closing && (equalsNoCase(name, u"script") || equalsNoCase(name, u"style"))) {
                const std::size_t end = findNoCase(html, u"</" + std::u16string(name), at);
                at = end == npos ? html.size() : end;
            }
            continue;
        }
        if (c == u'&') {
            if (const auto e = entityAt(html.substr(at))) {
                appendCodePoint(out, e->first);
                at += e->second;
                continue;
            }
        }
        out.push_back(c);
        ++at;
    }
    return page;
}

// The lines of text, trimmed, blank ones left out: [begin, end) of each.
std::vector<std::pair<std::size_t, std::size_t>> pageLines(View text) {
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = at;
        while (end < text.size() && !isLineBreak(text[end])) {
            ++end;
        }
        std::size_t begin = skipBlanks(text, at);
        std::size_t last = end;
        while (last > begin && isBlank(text[last - 1])) {
            --last;
        }
        if (last > begin) {
            lines.emplace_back(begin, last);
        }
        at = end + 1;
    }
    return lines;
}

// --- One line ---------------------------------------------------------------------------------

constexpr std::array<View, 5> kPrefixes = {u"result", u"warning", u"caution", u"error", u"information"};

// The word before the line's first colon, when it is one of the service's prefixes; the rest after it.
std::optional<std::pair<View, View>> servicePrefix(View line) {
    // The longest prefix and its blanks come first; a colon further on is no prefix's.
    const std::size_t colon = line.substr(0, 32).find(u':');
    if (colon == npos) {
        return std::nullopt;
    }
    const View head = trim(line.substr(0, colon));
    for (View prefix : kPrefixes) {
        if (equalsNoCase(head, prefix)) {
            return std::pair{prefix, trim(line.substr(colon + 1))};
        }
    }
    return std::nullopt;
}

View withoutFinalStop(View text) {
    while (!text.empty() && (text.back() == u'.' || isBlank(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

void readResult(View rest, ReplyLine& line) {
    const auto t = tokens(withoutFinalStop(rest));
    if (t.size() < 4 || t.size() > 6 || !equalsNoCase(t[1].text, u"out") || !equalsNoCase(t[2].text, u"of")) {
        return;
    }
    if ((t.size() > 4 && !equalsNoCase(t[4].text, u"records") && !equalsNoCase(t[4].text, u"record")) ||
        (t.size() > 5 && !equalsNoCase(t[5].text, u"added"))) {
        return;
    }
    const auto added = number(t[0].text, 9);
    const auto received = number(t[3].text, 9);
    if (!added || !received) {
        return;
    }
    line.kind = LineKind::Result;
    line.added = static_cast<std::int32_t>(*added);
    line.received = static_cast<std::int32_t>(*received);
}

bool looksLikeBand(View text) {
    std::size_t at = 0;
    while (at < text.size() && (isDigit(text[at]) || text[at] == u'.')) {
        ++at;
    }
    const View unit = text.substr(at);
    return at > 0 && isDigit(text[0]) &&
           (equalsNoCase(unit, u"m") || equalsNoCase(unit, u"cm") || equalsNoCase(unit, u"mm"));
}

// Digits of a date's part, with a leading zero up to `width`; empty when it is no such number.
std::u16string datePart(View text, std::size_t width) {
    if (text.empty() || text.size() > width || !std::all_of(text.begin(), text.end(), isDigit)) {
        return {};
    }
    return std::u16string(width - text.size(), u'0') + std::u16string(text);
}

// The QSO that a warning opens with: "Y=2013 M=08 D=11 F6ARS 15M JT65", parts perhaps missing.
void readQso(View qso, ReplyLine& line) {
    // "Y = 2013" and "Y= 2013" are "Y=2013".
    std::u16string joined;
    for (std::size_t i = 0; i < qso.size(); ++i) {
        if (isBlank(qso[i])) {
            const std::size_t next = skipBlanks(qso, i);
            const bool nearEquals =
                (next < qso.size() && qso[next] == u'=') || (!joined.empty() && joined.back() == u'=');
            if (!nearEquals) {
                joined.push_back(u' ');
            }
            i = next - 1;
            continue;
        }
        joined.push_back(qso[i]);
    }
    std::u16string year, month, day;
    std::vector<View> plain;
    for (const Token& t : tokens(joined)) {
        const std::size_t eq = t.text.find(u'=');
        if (eq == npos) {
            plain.push_back(t.text);
            continue;
        }
        const View key = t.text.substr(0, eq);
        const View value = t.text.substr(eq + 1);
        if (equalsNoCase(key, u"y")) {
            year = value.size() == 4 ? datePart(value, 4) : std::u16string();
        } else if (equalsNoCase(key, u"m")) {
            month = datePart(value, 2);
        } else if (equalsNoCase(key, u"d")) {
            day = datePart(value, 2);
        }
    }
    if (!year.empty() && !month.empty() && !day.empty()) {
        line.date = year + month + day;
    }
    // Call sign, band, mode in that order; the band is the one that reads as a wavelength.
    const auto band = std::find_if(plain.begin(), plain.end(), looksLikeBand);
    if (band != plain.end()) {
        line.band = *band;
        if (band != plain.begin()) {
            line.call = plain.front();
        }
        if (band + 1 != plain.end()) {
            line.mode = *(band + 1);
        }
    } else if (!plain.empty()) {
        line.call = plain[0];
        if (plain.size() > 1) {
            line.mode = plain[1];
        }
    }
}

void readWarning(View rest, ReplyLine& line) {
    // The reason opens with the word "Bad" and names its field before a colon. The colon after a
    // token is looked for once for all the tokens before it.
    std::size_t colon = npos;
    bool colonKnown = false;
    for (const Token& t : tokens(rest)) {
        if (!startsWithNoCase(t.text, u"bad") || (t.text.size() > 3 && t.text[3] != u':')) {
            continue;
        }
        const std::size_t from = t.begin + 3;
        if (!colonKnown || (colon != npos && colon < from)) {
            colon = rest.find(u':', from);
            colonKnown = true;
        }
        if (colon == npos) {
            return;
        }
        line.field = trim(rest.substr(from, colon - from));
        line.value = trim(rest.substr(colon + 1));
        readQso(rest.substr(0, t.begin), line);
        const bool duplicate = equalsNoCase(line.field, u"record") && startsWithNoCase(line.value, u"duplicate");
        line.kind = duplicate ? LineKind::Duplicate : LineKind::Refused;
        return;
    }
}

// "for date 20231114 22:13" somewhere in rest: the date, and the time when it follows.
// "for date 20231114 22:13" (or 2023-11-14, 2023/11/14) somewhere in rest: the date, and the time
// when it follows; false when rest names no date at all.
bool readErrorDate(View rest, ReplyLine& line) {
    const std::size_t at = findNoCase(rest, u"date");
    if (at == npos) return false;
    const auto t = tokens(rest.substr(at + 4));
    if (t.empty()) return true;
    std::u16string date(t[0].text);
    std::erase_if(date, [](char16_t c) { return c == u'-' || c == u'/'; });
    if (date.size() != 8 || !std::all_of(date.begin(), date.end(), isDigit)) return true;
    line.date = date;
    if (t.size() > 1) {
        std::u16string time(t[1].text);
        std::erase(time, u':');
        if (time.size() == 4 && std::all_of(time.begin(), time.end(), isDigit)) line.time = time;
    }
    return true;
}

// "until 0300Z" (or "03:00 Z", "0300 UTC"): the time HHMM; empty when none is written.
std::u16string untilTime(View text) {
    const std::size_t at = findNoCase(text, u"until");
    if (at == npos) return {};
    std::size_t p = skipBlanks(text, at + 5);
    std::u16string digits;
    while (p < text.size() && (isDigit(text[p]) || (text[p] == u':' && digits.size() == 2)) && digits.size() < 4) {
        if (isDigit(text[p])) digits.push_back(text[p]);
        ++p;
    }
    if (digits.size() == 3) digits.insert(0, 1, u'0');
    if (digits.size() != 4 || (p < text.size() && isDigit(text[p]))) return {};
    return digits;
}

// The errors that the service also writes without a prefix: the page is the service's all the same.
ErrorKind unprefixedError(View said, View text, ReplyLine& line) {
    static constexpr std::array<View, 5> kDown = {u"down", u"maintenance", u"unavailable", u"offline", u"closed"};
    if (said.find(u"processoroverload") != npos) return ErrorKind::Overload;
    if (std::any_of(kDown.begin(), kDown.end(), [&](View word) { return said.find(word) != npos; }) &&
        !(line.until = untilTime(text)).empty()) {
        return ErrorKind::SystemDown;
    }
    return ErrorKind::None;
}

void readError(View rest, ReplyLine& line) {
    struct Known {
        View start; // squeezed
        ErrorKind kind;
    };
    static constexpr std::array<Known, 6> kKnown = {{
        {u"nomatchoneqsl_user/eqsl_pswd", ErrorKind::WrongAccount},
        {u"nosuchusername/passwordfound", ErrorKind::WrongAccount},
        {u"missingeqsl_user", ErrorKind::MissingUser},
        {u"missingeqsl_pswd", ErrorKind::MissingPassword},
        {u"missingadifdata", ErrorKind::MissingData},
        {u"multipleaccountsmatch", ErrorKind::MultipleAccounts},
    }};
    const std::u16string said = squeezed(rest);
    line.kind = LineKind::Error;
    line.error = ErrorKind::Other;
    for (const Known& k : kKnown) {
        if (said.starts_with(k.start)) {
            line.error = k.kind;
            break;
        }
    }
    if (line.error == ErrorKind::WrongAccount || line.error == ErrorKind::MultipleAccounts) {
        // A date, however written, says that the account was found but covers no QSO of that day.
        if (readErrorDate(rest, line) && line.error == ErrorKind::WrongAccount)
            line.error = ErrorKind::NoAccountForDate;
    }
    if (line.error == ErrorKind::Other) {
        if (const ErrorKind e = unprefixedError(said, rest, line); e != ErrorKind::None) {
            line.error = e;
        } else if (!(line.until = untilTime(rest)).empty()) {
            // An error that names a time to wait for: the service is down until then.
            line.error = ErrorKind::SystemDown;
        }
    }
}

void readInformation(View rest, ReplyLine& line) {
    if (startsWithNoCase(rest, u"from:") || startsWithNoCase(rest, u"from :")) {
        line.kind = LineKind::Taken;
        return;
    }
    const auto t = tokens(withoutFinalStop(rest));
    if (t.size() != 3 || !equalsNoCase(t[0].text, u"received") ||
        (!equalsNoCase(t[2].text, u"bytes") && !equalsNoCase(t[2].text, u"byte"))) {
        return;
    }
    if (const auto n = number(t[1].text, 15)) {
        line.kind = LineKind::Information;
        line.bytes = *n;
    }
}

// One line; fromService becomes true when the line is in one of the service's own forms.
ReplyLine readLine(std::u16string text, bool& fromService) {
    ReplyLine line;
    line.text = std::move(text);
    const auto prefix = servicePrefix(line.text);
    // The service's own lines are short; a long line without a prefix is some other page's text.
    constexpr std::size_t kLongestServiceLine = 200;
    if (!prefix) {
        const ErrorKind e = line.text.size() <= kLongestServiceLine
                                ? unprefixedError(squeezed(line.text), line.text, line)
                                : ErrorKind::None;
        if (e != ErrorKind::None) {
            line.kind = LineKind::Error;
            line.error = e;
            fromService = true;
        } else if (startsWithNoCase(line.text, u"from:")) {
            // One QSO taken, when the lines around it are the service's.
            line.kind = LineKind::Taken;
        }
        return line;
    }
    fromService = true;
    const auto [word, rest] = *prefix;
    if (word == u"result") {
        readResult(rest, line);
    } else if (word == u"warning") {
        readWarning(rest, line);
    } else if (word == u"caution") {
        line.kind = LineKind::Caution;
        line.value = rest;
    } else if (word == u"error") {
        readError(rest, line);
    } else {
        readInformation(rest, line);
    }
    return line;
}

// The line as read from its text with the password's echoes left in, for its kind and numbers, and
// from the text without them for every text it keeps: a password that happens to be "18" costs the
// shown line its "18", not the count of "Result: 18 out of 20".
ReplyLine readShownLine(const std::u16string& full, const std::u16string& shown, bool& fromService) {
    ReplyLine line = readLine(std::u16string(trim(withoutPasswordField(full, false))), fromService);
    const std::u16string cleaned(trim(withoutPasswordField(shown, false)));
    if (cleaned == line.text) return line;
    bool ignored = false;
    const ReplyLine texts = readLine(cleaned, ignored);
    const bool same = texts.kind == line.kind && texts.error == line.error;
    line.text = texts.text;
    for (auto member : {&ReplyLine::date, &ReplyLine::time, &ReplyLine::call, &ReplyLine::band, &ReplyLine::mode,
                        &ReplyLine::field, &ReplyLine::value, &ReplyLine::until}) {
        line.*member = same ? texts.*member : std::u16string();
    }
    return line;
}

// --- The QSOs of the page ---------------------------------------------------------------------

std::u16string upper(View text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
    }
    return out;
}

bool sameOrUnknown(View a, View b) {
    return a.empty() || b.empty() || equalsNoCase(a, b);
}

// Names each duplicate and refusal by the QSO of the page with its call sign, UTC date, band and
// mode: the first one that no earlier line naming it alike took, as the service answers in the
// page's order; once all are taken, the first again. The candidates of each way a line names a QSO are found once and
// then taken in turn, so that a reply naming the same QSO over and over costs no more than others.
void matchSent(std::vector<ReplyLine>& lines, const std::vector<SentQso>& sent) {
    std::unordered_map<std::u16string, std::vector<std::int32_t>> byCallAndDate;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        byCallAndDate[upper(sent[i].call) + u' ' + sent[i].date].push_back(static_cast<std::int32_t>(i));
    }
    struct Candidates {
        std::vector<std::int32_t> qsos;
        std::size_t next = 0; // the first one not yet named
    };
    std::unordered_map<std::u16string, Candidates> byLine;
    for (ReplyLine& line : lines) {
        if ((line.kind != LineKind::Duplicate && line.kind != LineKind::Refused) || line.call.empty() ||
            line.date.empty()) {
            continue;
        }
        const std::u16string key = upper(line.call) + u' ' + line.date;
        const auto [entry, made] = byLine.try_emplace(key + u' ' + upper(line.band) + u' ' + upper(line.mode));
        Candidates& candidates = entry->second;
        if (made) {
            if (const auto found = byCallAndDate.find(key); found != byCallAndDate.end()) {
                for (const std::int32_t i : found->second) {
                    const SentQso& q = sent[static_cast<std::size_t>(i)];
                    if (sameOrUnknown(line.band, q.band) && sameOrUnknown(line.mode, q.mode)) {
                        candidates.qsos.push_back(i);
                    }
                }
            }
        }
        if (candidates.qsos.empty()) continue;
        line.sent = candidates.qsos[candidates.next < candidates.qsos.size() ? candidates.next++ : 0];
    }
}

void count(ReplySummary& summary) {
    for (const ReplyLine& line : summary.lines) {
        switch (line.kind) {
        case LineKind::Result:
            if (!summary.hasResult) {
                summary.hasResult = true;
                summary.added = line.added;
                summary.received = line.received;
            }
            break;
        case LineKind::Duplicate:
            ++summary.duplicates;
            break;
        case LineKind::Refused:
            ++summary.refused;
            break;
        case LineKind::Caution:
            ++summary.cautions;
            break;
        case LineKind::Error:
            if (summary.errors++ == 0) summary.error = line.error;
            break;
        case LineKind::Taken:
            ++summary.taken;
            break;
        case LineKind::Unknown:
            ++summary.unknown;
            break;
        case LineKind::Information:
            break;
        }
    }
}

} // namespace

ReplySummary readReply(std::u16string_view pageText, const SentPage& sent) {
    ReplySummary summary;
    const bool html = looksLikeHtml(pageText);
    // A password echoed by its field's name goes before the markup is read, where an ADIF echo's
    // brackets would read as a tag; so does one whose own '<' or '&' the reading would change.
    std::u16string raw = withoutPasswordField(pageText, html);
    if (html && sent.password.find_first_of(u"<&") != std::u16string::npos) {
        raw = withoutSpans(raw, passwordEchoes(raw, sent.password, true));
    }
    const PageText page = html ? fromHtml(raw) : PageText{std::move(raw), false};
    const View text = page.text;
    const Spans echoes = passwordEchoes(text, sent.password, false);

    bool fromService = page.serviceComment;
    std::vector<ReplyLine> lines;
    auto echo = echoes.begin();
    for (const auto& [begin, end] : pageLines(text)) {
        const std::u16string full(text.substr(begin, end - begin));
        // The echoes that reach into this line, cut to it.
        while (echo != echoes.end() && echo->second <= begin)
            ++echo;
        Spans inLine;
        for (auto e = echo; e != echoes.end() && e->first < end; ++e) {
            inLine.emplace_back(std::max(e->first, begin) - begin, std::min(e->second, end) - begin);
        }
        const std::u16string shown = inLine.empty() ? full : withoutSpans(full, inLine);
        lines.push_back(readShownLine(full, shown, fromService));
    }
    if (!fromService) {
        summary.page = lines.empty() ? PageKind::Empty : PageKind::NotReply;
        return summary;
    }
    summary.page = PageKind::Reply;
    summary.lines = std::move(lines);
    summary.sent = sent.qsos;
    matchSent(summary.lines, summary.sent);
    count(summary);
    return summary;
}

} // namespace reply
