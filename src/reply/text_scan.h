// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small text tests that the reply's readers share. Words of the service match whatever their case.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace reply::scan {

using View = std::u16string_view;
inline constexpr std::size_t npos = View::npos;

inline char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

inline bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\f' || c == u'\v' || c == u'\u00A0' || c == u'\u3000';
}

inline bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

inline bool isLineBreak(char16_t c) {
    return c == u'\r' || c == u'\n' || c == u'\u2028' || c == u'\u2029';
}

inline bool equalsNoCase(View a, View b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

inline bool startsWithNoCase(View text, View prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// word is short (a name of the service's), so this stays linear in text.
inline std::size_t findNoCase(View text, View word, std::size_t from = 0) {
    for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
        if (lower(text[at]) == lower(word[0]) && equalsNoCase(text.substr(at, word.size()), word)) {
            return at;
        }
    }
    return npos;
}

inline View trim(View text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

inline std::size_t skipBlanks(View text, std::size_t at) {
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
    return at;
}

// The text in lower case with every blank left out, for matching sentences whatever their spacing.
inline std::u16string squeezed(View text) {
    std::u16string out;
    for (char16_t c : text) {
        if (!isBlank(c)) {
            out.push_back(lower(c));
        }
    }
    return out;
}

// The character that the entity at text's start ('&') stands for, and the entity's length; nullopt
// for an unknown one. Only the few characters an entity can span are looked at, so that a long run
// of '&' without ';' costs no more than its length.
inline std::optional<std::pair<char32_t, std::size_t>> entityAt(View text) {
    constexpr std::size_t kLongest = 10; // "&#x10FFFF;"
    const std::size_t semi = text.substr(0, kLongest + 1).find(u';');
    if (semi == npos) {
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
    if (digits.empty() || digits.size() > 7) {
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

inline void appendCodePoint(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

} // namespace reply::scan
