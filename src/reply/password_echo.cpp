// SPDX-License-Identifier: GPL-3.0-or-later
#include "reply/password_echo.h"

#include "platform/codepage.h"
#include "platform/text.h"
#include "reply/text_scan.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace reply {

using namespace scan;

namespace {

// --- By the field's name ------------------------------------------------------------------------

constexpr View kPasswordName = u"eqsl_pswd";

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
    while (at < text.size() && !isLineBreak(text[at]) && !(markup && text[at] == u'<')) {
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

// The bytes of c in Windows-31J: its single bytes are ASCII and the half-width katakana, every other
// character it has takes two. (A character it lacks never reaches the page.)
std::size_t windows31JBytes(char16_t c) {
    return c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F) ? 1 : 2;
}

// The end of an ADIF field's value whose specifier goes on at `at` (after the name and the colon):
// a length, perhaps a type, the closing bracket (perhaps written &gt;), then that many bytes of the
// value's Windows-31J form, as the page counted them.
std::optional<std::size_t> adifValueEnd(View text, std::size_t at) {
    std::size_t p = at;
    while (p < text.size() && isDigit(text[p])) {
        ++p;
    }
    const auto length = platform::digitsValue(text.substr(at, p - at), 6);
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
    for (std::uint64_t bytes = 0; p < text.size() && bytes < *length; ++p) {
        bytes += windows31JBytes(text[p]);
    }
    return p;
}

// --- By the value -------------------------------------------------------------------------------

// Finds a pattern in a stream of units fed one at a time (Knuth-Morris-Pratt), each unit standing
// for a span of the text: linear however the text and the pattern overlap.
class Matcher {
public:
    explicit Matcher(std::vector<std::uint32_t> pattern)
        : m_pattern(std::move(pattern)), m_fail(m_pattern.size(), 0), m_begins(m_pattern.size(), 0) {
        for (std::size_t i = 1, k = 0; i < m_pattern.size(); ++i) {
            while (k > 0 && m_pattern[i] != m_pattern[k])
                k = m_fail[k - 1];
            if (m_pattern[i] == m_pattern[k]) ++k;
            m_fail[i] = k;
        }
    }

    void feed(std::uint32_t unit, std::size_t begin, std::size_t end, Spans& found) {
        if (m_pattern.empty()) return;
        // The last units' beginnings, in a ring as long as the pattern: a match begins where its
        // first unit did.
        m_begins[m_fed++ % m_pattern.size()] = begin;
        while (m_state > 0 && m_pattern[m_state] != unit)
            m_state = m_fail[m_state - 1];
        if (m_pattern[m_state] == unit) ++m_state;
        if (m_state == m_pattern.size()) {
            found.emplace_back(m_begins[m_fed % m_pattern.size()], end);
            m_state = m_fail[m_state - 1];
        }
    }

private:
    std::vector<std::uint32_t> m_pattern;
    std::vector<std::size_t> m_fail;
    std::vector<std::size_t> m_begins;
    std::size_t m_state = 0;
    std::size_t m_fed = 0;
};

// A unit that no pattern holds: a character that cannot be part of the form looked for.
constexpr std::uint32_t kNoUnit = 0x110000;

// The length of a line break at `at`: a line-end character or, in markup, a <br> tag.
std::size_t breakLength(View text, std::size_t at, bool markup) {
    if (isLineBreak(text[at])) return 1;
    if (!markup || text[at] != u'<' || !startsWithNoCase(text.substr(at + 1), u"br")) return 0;
    std::size_t p = skipBlanks(text, at + 3);
    if (p < text.size() && text[p] == u'/') p = skipBlanks(text, p + 1);
    return p < text.size() && text[p] == u'>' ? p + 1 - at : 0;
}

std::vector<std::uint32_t> codeUnits(View text) {
    return {text.begin(), text.end()};
}

std::vector<std::uint32_t> utf8Bytes(View text) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out.push_back(c);
        } else if (c < 0x800) {
            out.insert(out.end(), {0xC0 | (c >> 6), 0x80 | (c & 0x3F)});
        } else if (c < 0x10000) {
            out.insert(out.end(), {0xE0 | (c >> 12), 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F)});
        } else {
            out.insert(out.end(),
                       {0xF0 | (c >> 18), 0x80 | ((c >> 12) & 0x3F), 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F)});
        }
    }
    return out;
}

int hexValue(char16_t c) {
    if (isDigit(c)) return c - u'0';
    const char16_t l = lower(c);
    return l >= u'a' && l <= u'f' ? l - u'a' + 10 : -1;
}

// The text's characters, entities read as the characters they stand for.
void findWritten(View text, View password, bool markup, bool readEntities, Spans& found) {
    Matcher matcher(codeUnits(password));
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t n = breakLength(text, at, markup)) {
            at += n;
            continue;
        }
        if (readEntities && text[at] == u'&') {
            if (const auto e = entityAt(text.substr(at))) {
                std::u16string units;
                appendCodePoint(units, e->first);
                for (char16_t u : units)
                    matcher.feed(u, at, at + e->second, found);
                at += e->second;
                continue;
            }
        }
        matcher.feed(text[at], at, at + 1, found);
        ++at;
    }
}

// The text's bytes as an address's query carries them: %XX escapes, '+' for a blank.
void findPercentEscaped(View text, View password, bool markup, Spans& found) {
    std::vector<Matcher> matchers;
    const auto utf8 = utf8Bytes(password);
    matchers.emplace_back(utf8);
    if (const auto w31j = platform::encodeWindows31J(password)) {
        std::vector<std::uint32_t> bytes;
        for (const char b : w31j.value())
            bytes.push_back(static_cast<unsigned char>(b));
        if (bytes != utf8) matchers.emplace_back(std::move(bytes));
    }
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t n = breakLength(text, at, markup)) {
            at += n;
            continue;
        }
        std::uint32_t unit = text[at] < 0x80 ? text[at] : kNoUnit;
        std::size_t length = 1;
        if (text[at] == u'%' && at + 2 < text.size() && hexValue(text[at + 1]) >= 0 && hexValue(text[at + 2]) >= 0) {
            unit = static_cast<std::uint32_t>(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2]));
            length = 3;
        } else if (text[at] == u'+') {
            unit = u' ';
        }
        for (Matcher& m : matchers)
            m.feed(unit, at, at + length, found);
        at += length;
    }
}

} // namespace

std::u16string withoutPasswordField(View text, bool markup) {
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

Spans passwordEchoes(View text, View password, bool markup) {
    // A line break inside the password is no part of it as the service would echo it.
    std::u16string wanted(password);
    std::erase_if(wanted, isLineBreak);
    Spans found;
    if (wanted.empty()) return found;
    findWritten(text, wanted, markup, false, found);
    // The other forms need their escapes' first characters.
    if (text.find(u'&') != npos) findWritten(text, wanted, markup, true, found);
    if (text.find_first_of(u"%+") != npos) findPercentEscaped(text, wanted, markup, found);
    std::sort(found.begin(), found.end());
    Spans merged;
    for (const auto& span : found) {
        if (!merged.empty() && span.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, span.second);
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

std::u16string withoutSpans(View text, const Spans& spans) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t done = 0;
    for (const auto& [begin, end] : spans) {
        out.append(text.substr(done, begin - done));
        for (std::size_t i = begin; i < end && i < text.size(); ++i) {
            if (isLineBreak(text[i])) out.push_back(text[i]);
        }
        done = std::min(end, text.size());
    }
    if (done < text.size()) out.append(text.substr(done));
    return out;
}

} // namespace reply
