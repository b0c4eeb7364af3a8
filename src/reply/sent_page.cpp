// SPDX-License-Identifier: GPL-3.0-or-later
#include "reply/sent_page.h"

#include "service/adif_tables.h"

#include "platform/codepage.h"

#include <array>

namespace reply {

namespace {

using Bytes = std::string_view;
constexpr std::size_t npos = Bytes::npos;

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool equalsNoCase(Bytes a, Bytes b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

std::size_t findNoCase(Bytes text, Bytes word, std::size_t from = 0) {
    for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
        if (equalsNoCase(text.substr(at, word.size()), word)) return at;
    }
    return npos;
}

// The field's value as the form posts it: the attribute's text with its entities read. Windows-31J
// trail bytes are 0x40 and above, so '"', '&' and ';' are always characters of their own.
std::optional<std::string> formValue(Bytes page, Bytes field) {
    const std::size_t name = findNoCase(page, field);
    if (name == npos) return std::nullopt;
    const std::size_t value = findNoCase(page, "value=\"", name);
    if (value == npos) return std::nullopt;
    const std::size_t begin = value + 7;
    const std::size_t end = page.find('"', begin);
    if (end == npos) return std::nullopt;
    static constexpr std::array<std::pair<Bytes, char>, 5> kEntities = {
        {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
    std::string out;
    out.reserve(end - begin);
    for (std::size_t at = begin; at < end;) {
        bool replaced = false;
        if (page[at] == '&') {
            for (const auto& [entity, c] : kEntities) {
                if (equalsNoCase(page.substr(at, entity.size()), entity)) {
                    out.push_back(c);
                    at += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out.push_back(page[at++]);
    }
    return out;
}

std::u16string decoded(Bytes value) {
    auto text = platform::decodeWindows31J(value);
    return text ? std::move(text.value()) : std::u16string();
}

// One ADIF field "<NAME:length>value" (or "<NAME>" without a value) at the text's '<'.
struct Field {
    Bytes name;
    Bytes value;
    std::size_t end = 0; // after the value
};

std::optional<Field> fieldAt(Bytes adif, std::size_t at) {
    std::size_t p = at + 1;
    while (p < adif.size() && adif[p] != ':' && adif[p] != '>')
        ++p;
    if (p >= adif.size()) return std::nullopt;
    Field field{adif.substr(at + 1, p - at - 1), {}, p + 1};
    if (adif[p] == '>') return field;
    const std::size_t digits = ++p;
    std::size_t length = 0;
    while (p < adif.size() && isDigit(adif[p]) && p - digits < 9)
        length = length * 10 + (adif[p++] - '0');
    if (p == digits) return std::nullopt;
    if (p < adif.size() && adif[p] == ':') {
        while (p < adif.size() && adif[p] != '>')
            ++p; // a type letter
    }
    if (p >= adif.size() || adif[p] != '>') return std::nullopt;
    ++p;
    // The length counts the value's Windows-31J bytes, which is what is read here.
    field.value = adif.substr(p, length);
    field.end = p + field.value.size();
    return field;
}

} // namespace

std::u16string bandOf(std::u16string_view freqMHz) {
    // The table writes "20m", the service "20M".
    std::u16string band(service::bandOf(freqMHz).value_or(u""));
    for (char16_t& c : band) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return band;
}

std::optional<SentPage> readSentPage(std::string_view pageBytes) {
    const auto adif = formValue(pageBytes, "name=\"ADIFData\"");
    if (!adif) return std::nullopt;
    SentPage page;
    SentQso qso;
    bool inRecord = false;
    // A submode goes as MODE (its mode) and SUBMODE: the QSO's mode is the submode, as the log has it.
    std::u16string submode;
    for (std::size_t at = adif->find('<'); at != npos; at = adif->find('<', at)) {
        const auto field = fieldAt(*adif, at);
        if (!field) {
            ++at;
            continue;
        }
        at = field->end;
        const Bytes name = field->name;
        if (equalsNoCase(name, "eor")) {
            if (!submode.empty()) qso.mode = std::move(submode);
            if (inRecord) page.qsos.push_back(std::move(qso));
            qso = SentQso();
            submode.clear();
            inRecord = false;
            continue;
        }
        std::u16string* target = nullptr;
        if (equalsNoCase(name, "eqsl_user")) target = &page.user;
        if (equalsNoCase(name, "eqsl_pswd")) target = &page.password;
        if (equalsNoCase(name, "submode")) target = &submode;
        static constexpr std::array<std::pair<Bytes, std::u16string SentQso::*>, 5> kQsoFields = {
            {{"call", &SentQso::call},
             {"qso_date", &SentQso::date},
             {"time_on", &SentQso::time},
             {"freq", &SentQso::freq},
             {"mode", &SentQso::mode}}};
        for (const auto& [fieldName, member] : kQsoFields) {
            if (equalsNoCase(name, fieldName)) {
                target = &(qso.*member);
                inRecord = true;
            }
        }
        if (target) *target = decoded(field->value);
    }
    for (SentQso& q : page.qsos)
        q.band = bandOf(q.freq);
    return page;
}

} // namespace reply
