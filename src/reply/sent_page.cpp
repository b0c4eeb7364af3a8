// SPDX-License-Identifier: GPL-3.0-or-later
#include "reply/sent_page.h"

#include "platform/codepage.h"

#include <array>

namespace reply {

namespace {

using Bytes = std::string_view;
constexpr std::size_t npos = Bytes::npos;

// Changes only A to Z whatever the locale, so the bytes of Japanese characters above 0x7F pass
// through unchanged.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Differing lengths never match, so a piece that substr cut short at the end of the page is
// refused and not taken for a prefix.
bool equalsNoCase(Bytes a, Bytes b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

// `from` is the first position tried, and the result counts from the start of the text, not from
// `from`.
std::size_t findNoCase(Bytes text, Bytes word, std::size_t from = 0) {
    for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
        if (equalsNoCase(text.substr(at, word.size()), word)) return at;
    }
    return npos;
}

// The field's value as the form posts it: the attribute's text with its entities read. Windows-31J
// trail bytes are 0x40 and above, so '"', '&' and ';' are always characters of their own.
std::optional<std::string> formValue(Bytes page, Bytes field) {
    // Takes the first value attribute after the field's name, so the page must write name before
    // value within the tag. Any part not found gives nullopt, not an empty value.
    const std::size_t name = findNoCase(page, field);
    if (name == npos) return std::nullopt;
    const std::size_t value = findNoCase(page, "value=\"", name);
    if (value == npos) return std::nullopt;
    const std::size_t begin = value + 7;
    const std::size_t end = page.find('"', begin);
    if (end == npos) return std::nullopt;
    // One pass, whose output is not read again: "&amp;lt;" becomes "&lt;" and stays so, as in a
    // browser.
    static constexpr std::array<std::pair<Bytes, char>, 5> kEntities = {
        {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
    std::string out;
    out.reserve(end - begin);
    for (std::size_t at = begin; at < end;) {
        bool replaced = false;
        if (page[at] == '&') {
            for (const auto& [entity, c] : kEntities) {
                // None of the entities contains a quote mark, so a match cannot run past `end`,
                // where the closing quote stands.
                if (equalsNoCase(page.substr(at, entity.size()), entity)) {
                    out.push_back(c);
                    at += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A lone '&' or an entity not in the table is copied byte by byte as it stands.
        if (!replaced) out.push_back(page[at++]);
    }
    return out;
}

// Bytes that cannot be decoded give an empty text, which the rest of the code cannot tell from a
// field that was not sent.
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

// `at` must be the position of a '<'. "<CALL:5>F6ARS" gives the name CALL, the value F6ARS and an
// end 13 bytes after `at`. nullopt means that no field starts here, and the caller looks further
// on.
std::optional<Field> fieldAt(Bytes adif, std::size_t at) {
    std::size_t p = at + 1;
    while (p < adif.size() && adif[p] != ':' && adif[p] != '>')
        ++p;
    if (p >= adif.size()) return std::nullopt;
    Field field{adif.substr(at + 1, p - at - 1), {}, p + 1};
    // A tag without a length, such as <EOR>, has an empty value and ends right after its '>'.
    if (adif[p] == '>') return field;
    const std::size_t digits = ++p;
    std::size_t length = 0;
    // Nine digits at most keep the length from overflowing; a tenth is neither ':' nor '>', so the
    // field is refused below.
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
    // substr shortens a value whose stated length runs past the text. Counting the bytes really
    // taken, not the stated length, keeps `end` within the text for the caller's next search.
    field.end = p + field.value.size();
    return field;
}

// Both edges belong to the band. Hertz need 64 bits, as the bands from 13CM upwards exceed a
// signed 32-bit number.
struct Band {
    std::int64_t lowHz;
    std::int64_t highHz;
    const char16_t* name;
};

// The amateur bands by their edges, as the ADIF standard lists them.
constexpr std::array<Band, 33> kBands = {{
    {135'700, 137'800, u"2190M"},
    {472'000, 479'000, u"630M"},
    {501'000, 504'000, u"560M"},
    {1'800'000, 2'000'000, u"160M"},
    {3'500'000, 4'000'000, u"80M"},
    {5'060'000, 5'450'000, u"60M"},
    {7'000'000, 7'300'000, u"40M"},
    {10'100'000, 10'150'000, u"30M"},
    {14'000'000, 14'350'000, u"20M"},
    {18'068'000, 18'168'000, u"17M"},
    {21'000'000, 21'450'000, u"15M"},
    {24'890'000, 24'990'000, u"12M"},
    {28'000'000, 29'700'000, u"10M"},
    {40'000'000, 45'000'000, u"8M"},
    {50'000'000, 54'000'000, u"6M"},
    {54'000'001, 69'900'000, u"5M"},
    {70'000'000, 71'000'000, u"4M"},
    {144'000'000, 148'000'000, u"2M"},
    {222'000'000, 225'000'000, u"1.25M"},
    {420'000'000, 450'000'000, u"70CM"},
    {902'000'000, 928'000'000, u"33CM"},
    {1'240'000'000, 1'300'000'000, u"23CM"},
    {2'300'000'000, 2'450'000'000, u"13CM"},
    {3'300'000'000, 3'500'000'000, u"9CM"},
    {5'650'000'000, 5'925'000'000, u"6CM"},
    {10'000'000'000, 10'500'000'000, u"3CM"},
    {24'000'000'000, 24'250'000'000, u"1.25CM"},
    {47'000'000'000, 47'200'000'000, u"6MM"},
    {75'500'000'000, 81'000'000'000, u"4MM"},
    {119'980'000'000, 123'000'000'000, u"2.5MM"},
    {134'000'000'000, 149'000'000'000, u"2MM"},
    {241'000'000'000, 250'000'000'000, u"1MM"},
    {300'000'000'000, 7'500'000'000'000, u"SUBMM"},
}};

} // namespace

// "21.076" becomes 21,000,000 + 70,000 + 6,000 = 21,076,000 Hz, which lies in 15M. Whole numbers
// keep the comparison with the edges exact, where a floating value could fall just outside.
std::u16string bandOf(std::u16string_view freqMHz) {
    // In whole hertz: MHz with up to six decimals, further decimals cut off.
    std::int64_t hz = 0;
    std::size_t at = 0;
    for (; at < freqMHz.size() && freqMHz[at] >= u'0' && freqMHz[at] <= u'9'; ++at) {
        // Seven digits reach past the highest edge, 7,500,000 MHz, and still fit 64 bits after the
        // multiplication by a million.
        if (at >= 7) return {}; // beyond every band
        hz = hz * 10 + (freqMHz[at] - u'0');
    }
    if (at == 0) return {};
    std::int64_t scale = 1'000'000;
    hz *= scale;
    if (at < freqMHz.size() && freqMHz[at] == u'.') {
        for (++at; at < freqMHz.size() && freqMHz[at] >= u'0' && freqMHz[at] <= u'9'; ++at) {
            // After the sixth decimal the scale is 1, and the next division makes it 0, so further
            // digits add nothing.
            scale /= 10;
            hz += (freqMHz[at] - u'0') * scale;
        }
    }
    // Anything left over, such as a blank, a unit or a decimal comma, makes the text no frequency.
    // "7." passes, while ".5" was refused above for want of a leading digit.
    if (at != freqMHz.size()) return {};
    for (const Band& band : kBands) {
        if (hz >= band.lowHz && hz <= band.highHz) return band.name;
    }
    return {};
}

// nullopt means that the page has no readable ADIFData field; data without a single record gives a
// page with no QSOs.
std::optional<SentPage> readSentPage(std::string_view pageBytes) {
    const auto adif = formValue(pageBytes, "name=\"ADIFData\"");
    if (!adif) return std::nullopt;
    SentPage page;
    SentQso qso;
    bool inRecord = false;
    // Each search goes on from the end of the last field, so a '<' inside a value does not start a
    // new one. Where no field can be read, the search moves on by one byte.
    for (std::size_t at = adif->find('<'); at != npos; at = adif->find('<', at)) {
        const auto field = fieldAt(*adif, at);
        if (!field) {
            ++at;
            continue;
        }
        at = field->end;
        const Bytes name = field->name;
        if (equalsNoCase(name, "eor")) {
            // A record counts only if it held at least one of the five QSO fields, so an <EOR>
            // after account fields alone adds no QSO. Fields not closed by <EOR> are not added
            // either.
            if (inRecord) page.qsos.push_back(std::move(qso));
            // Starts afresh, so that a field missing from the next record does not keep this one's
            // value.
            qso = SentQso();
            inRecord = false;
            continue;
        }
        // The account fields belong to the page and do not open a record. Any other unlisted field
        // leaves the target null and is skipped.
        std::u16string* target = nullptr;
        if (equalsNoCase(name, "eqsl_user")) target = &page.user;
        if (equalsNoCase(name, "eqsl_pswd")) target = &page.password;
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
        // When a field is repeated in a record, the last value stays.
        if (target) *target = decoded(field->value);
    }
    // The band comes from the frequency alone, as a BAND field is not among those read; it stays
    // empty when the frequency is missing or outside the table.
    for (SentQso& q : page.qsos)
        q.band = bandOf(q.freq);
    return page;
}

} // namespace reply
