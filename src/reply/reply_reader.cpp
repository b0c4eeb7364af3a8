// SPDX-License-Identifier: GPL-3.0-or-later
#include "reply/reply_reader.h"

#include "platform/text.h"
#include "service/service.h"

#include <algorithm>
#include <array>
#include <optional>

namespace reply {

namespace {

using View = std::u16string_view;
constexpr std::size_t npos = View::npos;

char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\f' || c == u'\v' || c == u'\u00A0' || c == u'\u3000';
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool equalsNoCase(View a, View b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

bool startsWithNoCase(View text, View prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

std::size_t findNoCase(View text, View word, std::size_t from = 0) {
    for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
        if (equalsNoCase(text.substr(at, word.size()), word)) {
            return at;
        }
    }
    return npos;
}

View trim(View text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The text in lower case with every blank left out, for matching sentences whatever their spacing.
std::u16string squeezed(View text) {
    std::u16string out;
    for (char16_t c : text) {
        if (!isBlank(c)) {
            out.push_back(lower(c));
        }
    }
    return out;
}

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

// --- The account's password, wherever the service echoes it -----------------------------------

constexpr View kPasswordName = u"eqsl_pswd";

std::size_t skipBlanks(View text, std::size_t at) {
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
    return at;
}

// Where a value written after "=" in a query ("?eQSL_User=...&eQSL_Pswd=...&x=1") ends: at the next
// field, since a query's values are percent-encoded and hold no '&', blank, quotation mark or markup.
std::size_t queryValueEnd(View text, std::size_t at) {
    at = skipBlanks(text, at);
    while (at < text.size() && !isBlank(text[at]) && text[at] != u'&' && text[at] != u'<' && text[at] != u'"' &&
           text[at] != u'\'') {
        ++at;
    }
    return at;
}

// Where a value written after "=" or ":" in plain words ends: a password may hold any character,
// blanks, '&' and '<' among them, so the rest of the line goes. In a page's markup the line also
// ends at the next tag (a '<' of the password itself is written &lt; there).
std::size_t lineValueEnd(View text, std::size_t at, bool markup) {
    while (at < text.size() && text[at] != u'\r' && text[at] != u'\n' && !(markup && text[at] == u'<')) {
        ++at;
    }
    return at;
}

// Whether the name at `at` is a field of a query: right after '?', '&' or "&amp;".
bool inQuery(View text, std::size_t at) {
    if (at == 0) return false;
    const char16_t before = text[at - 1];
    return before == u'?' || before == u'&' || (at >= 5 && equalsNoCase(text.substr(at - 5, 5), u"&amp;"));
}

// The end of an ADIF field's value whose specifier goes on at `at` (after the name and the colon):
// a length, perhaps a type, the closing bracket (perhaps written &gt;), then that many characters.
std::optional<std::size_t> adifValueEnd(View text, std::size_t at) {
    std::size_t p = at;
    while (p < text.size() && isDigit(text[p])) {
        ++p;
    }
    const auto length = number(text.substr(at, p - at), 6);
    if (!length) {
        return std::nullopt;
    }
    if (p < text.size() && text[p] == u':') {
        ++p;
        while (p < text.size() && ((text[p] >= u'a' && text[p] <= u'z') || (text[p] >= u'A' && text[p] <= u'Z'))) {
            ++p;
        }
    }
    if (p < text.size() && text[p] == u'>') {
        p += 1;
    } else if (startsWithNoCase(text.substr(p), u"&gt;")) {
        p += 4;
    } else {
        return std::nullopt;
    }
    return std::min(text.size(), p + static_cast<std::size_t>(*length));
}

// Removes "eQSL_Pswd=secret" (a form or query echo), "<eQSL_Pswd:6>secret" (an ADIF echo, also
// with its brackets written as &lt; &gt;) and "eQSL_Pswd: secret", so that no text kept from the
// page shows the password. markup: the text is a page's HTML, whose tags end a line too.
std::u16string withoutPassword(View text, bool markup) {
    std::u16string out;
    std::size_t done = 0;
    for (std::size_t at = findNoCase(text, kPasswordName); at != npos; at = findNoCase(text, kPasswordName, done)) {
        const std::size_t afterName = skipBlanks(text, at + kPasswordName.size());
        const char16_t mark = afterName < text.size() ? text[afterName] : u'\0';
        if (mark != u'=' && mark != u':') {
            // The name alone, as in "No match on eQSL_User/eQSL_Pswd", carries nothing to remove.
            out.append(text.substr(done, afterName - done));
            done = afterName;
            continue;
        }
        std::size_t begin = at;
        std::size_t end = mark == u'=' && inQuery(text, at) ? queryValueEnd(text, afterName + 1)
                                                            : lineValueEnd(text, afterName + 1, markup);
        if (const auto adifEnd = mark == u':' ? adifValueEnd(text, afterName + 1) : std::nullopt) {
            end = *adifEnd;
            if (at > done && text[at - 1] == u'<') {
                begin = at - 1;
            } else if (at >= done + 4 && equalsNoCase(text.substr(at - 4, 4), u"&lt;")) {
                begin = at - 4;
            }
        }
        out.append(text.substr(done, begin - done));
        done = end;
    }
    out.append(text.substr(done));
    return out;
}

// --- From the page to its lines ---------------------------------------------------------------

bool looksLikeHtml(View text) {
    static constexpr std::array<View, 9> kMarks = {u"<br", u"<!--", u"<html", u"<body", u"<head",
                                                   u"<p>", u"<pre", u"<div",  u"<title"};
    return std::any_of(kMarks.begin(), kMarks.end(), [&](View mark) { return findNoCase(text, mark) != npos; });
}

// Tags after which the text goes on in a line of its own.
bool breaksLine(View name) {
    static constexpr std::array<View, 16> kBreaks = {u"br", u"p",  u"div", u"li", u"tr",  u"td",    u"h1",    u"h2",
                                                     u"h3", u"h4", u"h5",  u"h6", u"pre", u"title", u"table", u"hr"};
    return std::any_of(kBreaks.begin(), kBreaks.end(), [&](View b) { return equalsNoCase(name, b); });
}

// The character that an entity stands for, and the entity's length; nullopt for an unknown one.
std::optional<std::pair<char32_t, std::size_t>> entity(View text) {
    const std::size_t semi = text.find(u';');
    if (semi == npos || semi > 10) {
        return std::nullopt;
    }
    const View name = text.substr(1, semi - 1);
    static constexpr std::array<std::pair<View, char32_t>, 6> kNamed = {
        {{u"amp", U'&'}, {u"lt", U'<'}, {u"gt", U'>'}, {u"quot", U'"'}, {u"apos", U'\''}, {u"nbsp", U' '}}};
    for (const auto& [n, c] : kNamed) {
        if (equalsNoCase(name, n)) {
            return std::pair{c, semi + 1};
        }
    }
    if (name.size() < 2 || name[0] != u'#') {
        return std::nullopt;
    }
    const bool hex = lower(name[1]) == u'x';
    char32_t c = 0;
    const View digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 6) {
        return std::nullopt;
    }
    for (char16_t d : digits) {
        const int v = isDigit(d) ? d - u'0' : hex && lower(d) >= u'a' && lower(d) <= u'f' ? lower(d) - u'a' + 10 : -1;
        if (v < 0) {
            return std::nullopt;
        }
        c = c * (hex ? 16 : 10) + static_cast<char32_t>(v);
    }
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return std::nullopt;
    }
    return std::pair{c, semi + 1};
}

void appendCodePoint(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

struct PageText {
    std::u16string text; // lines ended by '\n'
    bool serviceComment = false;
};

// The text a browser would show of the page's HTML, with line ends where the page breaks lines.
PageText fromHtml(View html) {
    PageText page;
    std::u16string& out = page.text;
    std::size_t at = 0;
    bool closesLeft = true; // false once no '>' follows: every '<' after that is text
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
        if (c == u'<' && closesLeft) {
            const std::size_t close = html.find(u'>', at);
            closesLeft = close != npos;
            std::size_t nameBegin = at + 1;
            if (nameBegin < html.size() && html[nameBegin] == u'/') {
                ++nameBegin;
            }
            std::size_t nameEnd = nameBegin;
            while (nameEnd < html.size() &&
                   ((html[nameEnd] >= u'a' && html[nameEnd] <= u'z') ||
                    (html[nameEnd] >= u'A' && html[nameEnd] <= u'Z') || isDigit(html[nameEnd]))) {
                ++nameEnd;
            }
            if (close == npos || nameEnd == nameBegin) {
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
            at = close + 1;
            // Nothing of a script or a style sheet is text.
            if (!closing && (equalsNoCase(name, u"script") || equalsNoCase(name, u"style"))) {
                const std::size_t end = findNoCase(html, u"</" + std::u16string(name), at);
                at = end == npos ? html.size() : end;
            }
            continue;
        }
        if (c == u'&') {
            if (const auto e = entity(html.substr(at))) {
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

std::vector<std::u16string> pageLines(View text) {
    std::vector<std::u16string> lines;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find_first_of(u"\r\n\u2028\u2029", at);
        if (end == npos) {
            end = text.size();
        }
        const View line = trim(text.substr(at, end - at));
        if (!line.empty()) {
            lines.emplace_back(line);
        }
        at = end + 1;
    }
    return lines;
}

// --- One line ---------------------------------------------------------------------------------

constexpr std::array<View, 4> kPrefixes = {u"result", u"warning", u"error", u"information"};

// The word before the line's first colon, when it is one of the service's prefixes; the rest after it.
std::optional<std::pair<View, View>> servicePrefix(View line) {
    const std::size_t colon = line.find(u':');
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

std::u16string twoDigits(View text) {
    return text.size() == 1 && isDigit(text[0]) ? u"0" + std::u16string(text) : std::u16string(text);
}

// The QSO that a warning opens with: "Y=2013 M=08 D=11 F6ARS 15M JT65", parts perhaps missing.
void readQso(View qso, ReplyLine& line) {
    // "Y = 2013" and "Y= 2013" are "Y=2013".
    std::u16string joined;
    for (std::size_t i = 0; i < qso.size(); ++i) {
        if (isBlank(qso[i])) {
            std::size_t next = i;
            while (next < qso.size() && isBlank(qso[next])) {
                ++next;
            }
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
            year = value;
        } else if (equalsNoCase(key, u"m")) {
            month = twoDigits(value);
        } else if (equalsNoCase(key, u"d")) {
            day = twoDigits(value);
        }
    }
    for (const std::u16string* part : {&year, &month, &day}) {
        if (!part->empty()) {
            line.date += line.date.empty() ? u"" : u"/";
            line.date += *part;
        }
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
    // The reason opens with the word "Bad" and names its field before a colon.
    for (const Token& t : tokens(rest)) {
        if (!startsWithNoCase(t.text, u"bad") || (t.text.size() > 3 && t.text[3] != u':')) {
            continue;
        }
        const View reason = rest.substr(t.begin + 3);
        const std::size_t colon = reason.find(u':');
        if (colon == npos) {
            continue;
        }
        line.field = trim(reason.substr(0, colon));
        line.value = trim(reason.substr(colon + 1));
        readQso(rest.substr(0, t.begin), line);
        const bool duplicate = equalsNoCase(line.field, u"record") && startsWithNoCase(line.value, u"duplicate");
        line.kind = duplicate ? LineKind::Duplicate : LineKind::Refused;
        return;
    }
}

void readError(View rest, ReplyLine& line) {
    static constexpr std::array<View, 2> kAccount = {u"nomatchoneqsl_user/eqsl_pswd", u"nosuchusername/passwordfound"};
    const std::u16string said = squeezed(rest);
    if (std::any_of(kAccount.begin(), kAccount.end(), [&](View a) { return said.starts_with(a); })) {
        line.kind = LineKind::AccountRefused;
    }
}

void readInformation(View rest, ReplyLine& line) {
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

ReplyLine readLine(std::u16string text, bool& fromService) {
    ReplyLine line;
    line.text = std::move(text);
    const auto prefix = servicePrefix(line.text);
    if (!prefix) {
        return line;
    }
    fromService = true;
    const auto [word, rest] = *prefix;
    if (word == u"result") {
        readResult(rest, line);
    } else if (word == u"warning") {
        readWarning(rest, line);
    } else if (word == u"error") {
        readError(rest, line);
    } else {
        readInformation(rest, line);
    }
    return line;
}

// --- The Japanese texts -----------------------------------------------------------------------

std::u16string count(std::int64_t n) {
    return platform::decimalText(n) + u"件";
}

std::u16string service() {
    return std::u16string(service::kServiceName);
}

// "2013/08/11 F6ARS 15M JT65": what the line names of its QSO, or its own text when it names nothing.
std::u16string qsoText(const ReplyLine& line) {
    std::u16string out;
    for (const std::u16string* part : {&line.date, &line.call, &line.band, &line.mode}) {
        if (!part->empty()) {
            out += out.empty() ? u"" : u" ";
            out += *part;
        }
    }
    return out.empty() ? line.text : out;
}

// Why the service refused a record, in Japanese where the field is one it is known to check.
std::u16string refusalText(const ReplyLine& line) {
    struct Known {
        View field; // lower case, without blanks and underscores
        View name;
        View verdict; // after the name and the value
    };
    static constexpr View kUnusable = u"はeQSLで使えません";
    static constexpr View kNotAccepted = u"をeQSLが受け付けませんでした";
    static constexpr std::array<Known, 8> kKnown = {{{u"mode", u"モード", kUnusable},
                                                     {u"submode", u"サブモード", kUnusable},
                                                     {u"band", u"バンド", kUnusable},
                                                     {u"date", u"日付", kNotAccepted},
                                                     {u"qsodate", u"日付", kNotAccepted},
                                                     {u"time", u"時刻", kNotAccepted},
                                                     {u"timeon", u"時刻", kNotAccepted},
                                                     {u"call", u"コールサイン", kNotAccepted}}};
    std::u16string field = squeezed(line.field);
    std::erase(field, u'_');
    for (const Known& k : kKnown) {
        if (field == k.field) {
            std::u16string out(k.name);
            if (!line.value.empty()) {
                out += u"「" + line.value + u"」";
            }
            return out + std::u16string(k.verdict);
        }
    }
    return u"理由: Bad " + line.field + u": " + line.value;
}

void appendList(std::u16string& out, View heading, const ReplySummary& s, LineKind kind, int total) {
    if (total == 0) {
        return;
    }
    out += u"\n";
    out += heading;
    out += count(total) + u": ";
    bool first = true;
    for (const ReplyLine& line : s.lines) {
        if (line.kind != kind) {
            continue;
        }
        out += first ? u"" : u"、";
        first = false;
        out += qsoText(line);
        if (kind == LineKind::Refused) {
            out += u"（" + refusalText(line) + u"）";
        }
    }
}

} // namespace

ReplySummary readReply(std::u16string_view pageText) {
    ReplySummary summary;
    // The password goes before anything else reads the page, and once more from each line, where
    // entities may have spelled its markup.
    const bool html = looksLikeHtml(pageText);
    const std::u16string raw = withoutPassword(pageText, html);
    PageText page = html ? fromHtml(raw) : PageText{raw, false};
    bool fromService = page.serviceComment;
    std::vector<ReplyLine> lines;
    for (std::u16string& text : pageLines(page.text)) {
        lines.push_back(readLine(withoutPassword(text, false), fromService));
    }
    if (!fromService) {
        summary.page = lines.empty() ? PageKind::Empty : PageKind::NotReply;
        return summary;
    }
    summary.page = PageKind::Reply;
    for (const ReplyLine& line : lines) {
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
        case LineKind::AccountRefused:
            summary.accountRefused = true;
            break;
        case LineKind::Unknown:
            ++summary.unknown;
            break;
        case LineKind::Information:
            break;
        }
    }
    summary.lines = std::move(lines);
    return summary;
}

std::u16string summaryText(const ReplySummary& s) {
    if (s.page == PageKind::Empty) {
        return u"ページが空です。" + service() + u"からの登録結果は表示されていません。";
    }
    if (s.page == PageKind::NotReply) {
        return u"このページは" + service() + u"からの登録結果ではありません。上のページの表示を確かめて下さい。";
    }
    std::u16string out;
    if (s.accountRefused) {
        out = u"コールサインかパスワードが違います。設定（設定ボタン）で確かめて下さい。";
    } else if (s.nothingRead()) {
        out = service() + u"は送ったデータを1件も読み取れませんでした。";
    } else if (s.hasResult) {
        out = service() + u"に" + count(s.received) + u"中" + count(s.added) + u"が登録されました。";
    } else {
        out = service() + u"の返事から登録件数を読み取れませんでした。";
    }
    appendList(out, u"重複（すでに登録済み）", s, LineKind::Duplicate, s.duplicates);
    appendList(out, u"登録されなかったQSO ", s, LineKind::Refused, s.refused);
    for (const ReplyLine& line : s.lines) {
        if (line.kind == LineKind::Information) {
            out += u"\n" + service() + u"が受け取ったデータ: " + platform::decimalText(line.bytes) + u"バイト";
        }
    }
    if (s.unknown > 0) {
        out += u"\nそのままの表示:";
        for (const ReplyLine& line : s.lines) {
            if (line.kind == LineKind::Unknown) {
                out += u"\n" + line.text;
            }
        }
    }
    return out;
}

std::u16string statusLine(const ReplySummary& s) {
    const std::u16string head = service() + u": ";
    if (s.page != PageKind::Reply) {
        return head + u"登録結果は表示されませんでした";
    }
    if (s.accountRefused) {
        return head + u"コールサインかパスワードが違います";
    }
    if (s.nothingRead()) {
        return head + u"送ったデータを1件も読み取れませんでした";
    }
    if (!s.hasResult) {
        return head + u"登録件数を読み取れませんでした";
    }
    std::u16string out = head + count(s.received) + u"中" + count(s.added) + u"登録";
    if (s.duplicates > 0) {
        out += u"、重複" + count(s.duplicates);
    }
    if (s.refused > 0) {
        out += u"、登録不可" + count(s.refused);
    }
    return out;
}

std::u16string loadFailureText(LoadFailure failure, int httpStatus) {
    std::u16string reason;
    switch (failure) {
    case LoadFailure::Connection:
        reason = u"ネットワークにつながらないか、接続を断られました";
        break;
    case LoadFailure::HostNotFound:
        reason = u"サーバーの名前が見つかりません";
        break;
    case LoadFailure::TimedOut:
        reason = u"応答がなく時間切れになりました";
        break;
    case LoadFailure::Certificate:
        reason = u"サーバーの証明書を確かめられませんでした";
        break;
    case LoadFailure::Http:
        reason = httpStatus != 0 ? u"サーバーがエラー（HTTP " + platform::decimalText(httpStatus) + u"）を返しました"
                                 : u"サーバーがエラーを返しました";
        break;
    case LoadFailure::Other:
        reason = u"思いがけないエラーが起きました";
        break;
    }
    return service() + u"に接続できませんでした（" + reason + u"）。";
}

} // namespace reply
