// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/adif_tables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace service {

namespace {

constexpr std::int64_t kMicroHzPerMHz = 1'000'000'000'000;
constexpr int kFractionDigits = 12;
// Beyond the last band by far, and small enough that the value in µHz fits 63 bits.
constexpr std::int64_t kMaxWholeMHz = 9'000'000;

// The missing digits of a fraction in one multiplication rather than a chain of them; a table of
// its own, which a lookup made at run time does not build anew.
constexpr auto kPowersOfTen = [] {
    std::array<std::int64_t, kFractionDigits + 1> powers{1};
    for (std::size_t i = 1; i < powers.size(); ++i) {
        powers[i] = powers[i - 1] * 10;
    }
    return powers;
}();

// MHz as the export writes them, in µHz; nullopt for text that is no such number. The band table
// below is written through the same reader at compile time, so both sides of every comparison
// are read alike. Digits beyond the twelfth decimal are below a µHz and are dropped.
template <typename Char> constexpr std::optional<std::int64_t> microHz(std::basic_string_view<Char> text) {
    // Fast path: a frequency of at most 13 units ("7.025", "1296.2") is read in one pass as one
    // number of all its digits, and the point's place scales it: no digit can be dropped, nor the
    // number overflow, at that length.
    constexpr std::size_t kShortUnits = kFractionDigits + 1;
    if (text.size() <= kShortUnits) {
        std::int64_t value = 0;
        std::size_t point = text.size(); // none
        std::size_t i = !text.empty() && text[0] == '+' ? 1 : 0;
        const std::size_t first = i;
        for (; i < text.size(); ++i) {
            const auto digit = static_cast<unsigned>(text[i]) - static_cast<unsigned>('0');
            if (digit <= 9) {
                value = value * 10 + digit;
            } else if (text[i] != '.' || point != text.size()) {
                return std::nullopt;
            } else {
                point = i;
            }
        }
        const std::size_t fractionDigits = point == text.size() ? 0 : text.size() - point - 1;
        if (text.size() - first - (point != text.size()) == 0 ||
            value >= (kMaxWholeMHz + 1) * kPowersOfTen[fractionDigits]) {
            return std::nullopt;
        }
        return value * kPowersOfTen[kFractionDigits - fractionDigits];
    }
    std::size_t i = 0;
    if (i < text.size() && text[i] == '+') {
        ++i;
    }
    std::int64_t whole = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        whole = whole * 10 + (text[i] - '0');
        if (whole > kMaxWholeMHz) {
            return std::nullopt;
        }
    }
    std::int64_t fraction = 0;
    int fractionDigits = 0;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
            if (fractionDigits < kFractionDigits) {
                fraction = fraction * 10 + (text[i] - '0');
                ++fractionDigits;
            }
        }
    }
    if (digits == 0 || i != text.size()) {
        return std::nullopt;
    }
    return whole * kMicroHzPerMHz + fraction * kPowersOfTen[static_cast<std::size_t>(kFractionDigits - fractionDigits)];
}

constexpr AdifBand band(std::u16string_view name, std::string_view lower, std::string_view upper) {
    return {name, *microHz(lower), *microHz(upper)};
}

// ADIF's band table, lowest first, edges in MHz as the table gives them.
constexpr std::array kBands{
    band(u"2190m", "0.1357", "0.1378"), band(u"630m", "0.472", "0.479"),  band(u"560m", "0.501", "0.504"),
    band(u"160m", "1.8", "2.0"),        band(u"80m", "3.5", "4.0"),       band(u"60m", "5.06", "5.45"),
    band(u"40m", "7.0", "7.3"),         band(u"30m", "10.1", "10.15"),    band(u"20m", "14.0", "14.35"),
    band(u"17m", "18.068", "18.168"),   band(u"15m", "21.0", "21.45"),    band(u"12m", "24.890", "24.99"),
    band(u"10m", "28.0", "29.7"),       band(u"8m", "40", "45"),          band(u"6m", "50", "54"),
    band(u"5m", "54.000001", "69.9"),   band(u"4m", "70", "71"),          band(u"2m", "144", "148"),
    band(u"1.25m", "222", "225"),       band(u"70cm", "420", "450"),      band(u"33cm", "902", "928"),
    band(u"23cm", "1240", "1300"),      band(u"13cm", "2300", "2450"),    band(u"9cm", "3300", "3500"),
    band(u"6cm", "5650", "5925"),       band(u"3cm", "10000", "10500"),   band(u"1.25cm", "24000", "24250"),
    band(u"6mm", "47000", "47200"),     band(u"4mm", "75500", "81000"),   band(u"2.5mm", "119980", "123000"),
    band(u"2mm", "134000", "149000"),   band(u"1mm", "241000", "250000"), band(u"submm", "300000", "7500000"),
};

// The lookup below takes the bands as disjoint ranges in ascending order.
static_assert(std::adjacent_find(kBands.begin(), kBands.end(), [](const AdifBand& a, const AdifBand& b) {
                  return a.lowerMicroHz > a.upperMicroHz || a.upperMicroHz >= b.lowerMicroHz;
              }) == kBands.end());

// ADIF's mode table: every submode it lists, with its mode. A mode without submodes is not here.
constexpr AdifSubmode kSubmodes[] = {
    // CHIP
    {u"CHIP64", u"CHIP"},
    {u"CHIP128", u"CHIP"},
    // CW
    {u"PCW", u"CW"},
    // DIGITALVOICE
    {u"C4FM", u"DIGITALVOICE"},
    {u"DMR", u"DIGITALVOICE"},
    {u"DSTAR", u"DIGITALVOICE"},
    {u"FREEDV", u"DIGITALVOICE"},
    {u"M17", u"DIGITALVOICE"},
    // DOMINO
    {u"DOM-M", u"DOMINO"},
    {u"DOM4", u"DOMINO"},
    {u"DOM5", u"DOMINO"},
    {u"DOM8", u"DOMINO"},
    {u"DOM11", u"DOMINO"},
    {u"DOM16", u"DOMINO"},
    {u"DOM22", u"DOMINO"},
    {u"DOM44", u"DOMINO"},
    {u"DOM88", u"DOMINO"},
    {u"DOMINOEX", u"DOMINO"},
    {u"DOMINOF", u"DOMINO"},
    // DYNAMIC
    {u"VARA HF", u"DYNAMIC"},
    {u"VARA SATELLITE", u"DYNAMIC"},
    {u"VARA FM 1200", u"DYNAMIC"},
    {u"VARA FM 9600", u"DYNAMIC"},
    // HELL
    {u"FMHELL", u"HELL"},
    {u"FSKHELL", u"HELL"},
    {u"HELL80", u"HELL"},
    {u"HELLX5", u"HELL"},
    {u"HELLX9", u"HELL"},
    {u"HFSK", u"HELL"},
    {u"PSKHELL", u"HELL"},
    {u"SLOWHELL", u"HELL"},
    // ISCAT
    {u"ISCAT-A", u"ISCAT"},
    {u"ISCAT-B", u"ISCAT"},
    // JT4
    {u"JT4A", u"JT4"},
    {u"JT4B", u"JT4"},
    {u"JT4C", u"JT4"},
    {u"JT4D", u"JT4"},
    {u"JT4E", u"JT4"},
    {u"JT4F", u"JT4"},
    {u"JT4G", u"JT4"},
    // JT9
    {u"JT9-1", u"JT9"},
    {u"JT9-2", u"JT9"},
    {u"JT9-5", u"JT9"},
    {u"JT9-10", u"JT9"},
    {u"JT9-30", u"JT9"},
    {u"JT9A", u"JT9"},
    {u"JT9B", u"JT9"},
    {u"JT9C", u"JT9"},
    {u"JT9D", u"JT9"},
    {u"JT9E", u"JT9"},
    {u"JT9E FAST", u"JT9"},
    {u"JT9F", u"JT9"},
    {u"JT9F FAST", u"JT9"},
    {u"JT9G", u"JT9"},
    {u"JT9G FAST", u"JT9"},
    {u"JT9H", u"JT9"},
    {u"JT9H FAST", u"JT9"},
    // JT65
    {u"JT65A", u"JT65"},
    {u"JT65B", u"JT65"},
    {u"JT65B2", u"JT65"},
    {u"JT65C", u"JT65"},
    {u"JT65C2", u"JT65"},
    // MFSK
    {u"FSQCALL", u"MFSK"},
    {u"FST4", u"MFSK"},
    {u"FST4W", u"MFSK"},
    {u"FT4", u"MFSK"},
    {u"JS8", u"MFSK"},
    {u"JTMS", u"MFSK"},
    {u"MFSK4", u"MFSK"},
    {u"MFSK8", u"MFSK"},
    {u"MFSK11", u"MFSK"},
    {u"MFSK16", u"MFSK"},
    {u"MFSK22", u"MFSK"},
    {u"MFSK31", u"MFSK"},
    {u"MFSK32", u"MFSK"},
    {u"MFSK64", u"MFSK"},
    {u"MFSK64L", u"MFSK"},
    {u"MFSK128", u"MFSK"},
    {u"MFSK128L", u"MFSK"},
    {u"Q65", u"MFSK"},
    // OLIVIA
    {u"OLIVIA 4/125", u"OLIVIA"},
    {u"OLIVIA 4/250", u"OLIVIA"},
    {u"OLIVIA 8/250", u"OLIVIA"},
    {u"OLIVIA 8/500", u"OLIVIA"},
    {u"OLIVIA 16/500", u"OLIVIA"},
    {u"OLIVIA 16/1000", u"OLIVIA"},
    {u"OLIVIA 32/1000", u"OLIVIA"},
    // OPERA
    {u"OPERA-BEACON", u"OPERA"},
    {u"OPERA-QSO", u"OPERA"},
    // PAC
    {u"PAC2", u"PAC"},
    {u"PAC3", u"PAC"},
    {u"PAC4", u"PAC"},
    // PAX
    {u"PAX2", u"PAX"},
    // PSK
    {u"8PSK125", u"PSK"},
    {u"8PSK125F", u"PSK"},
    {u"8PSK125FL", u"PSK"},
    {u"8PSK250", u"PSK"},
    {u"8PSK250F", u"PSK"},
    {u"8PSK250FL", u"PSK"},
    {u"8PSK500", u"PSK"},
    {u"8PSK500F", u"PSK"},
    {u"8PSK1000", u"PSK"},
    {u"8PSK1000F", u"PSK"},
    {u"8PSK1200F", u"PSK"},
    {u"FSK31", u"PSK"},
    {u"PSK10", u"PSK"},
    {u"PSK31", u"PSK"},
    {u"PSK63", u"PSK"},
    {u"PSK63F", u"PSK"},
    {u"PSK63RC4", u"PSK"},
    {u"PSK63RC5", u"PSK"},
    {u"PSK63RC10", u"PSK"},
    {u"PSK63RC20", u"PSK"},
    {u"PSK63RC32", u"PSK"},
    {u"PSK125", u"PSK"},
    {u"PSK125C12", u"PSK"},
    {u"PSK125R", u"PSK"},
    {u"PSK125RC10", u"PSK"},
    {u"PSK125RC12", u"PSK"},
    {u"PSK125RC16", u"PSK"},
    {u"PSK125RC4", u"PSK"},
    {u"PSK125RC5", u"PSK"},
    {u"PSK250", u"PSK"},
    {u"PSK250C6", u"PSK"},
    {u"PSK250R", u"PSK"},
    {u"PSK250RC2", u"PSK"},
    {u"PSK250RC3", u"PSK"},
    {u"PSK250RC5", u"PSK"},
    {u"PSK250RC6", u"PSK"},
    {u"PSK250RC7", u"PSK"},
    {u"PSK500", u"PSK"},
    {u"PSK500C2", u"PSK"},
    {u"PSK500C4", u"PSK"},
    {u"PSK500R", u"PSK"},
    {u"PSK500RC2", u"PSK"},
    {u"PSK500RC3", u"PSK"},
    {u"PSK500RC4", u"PSK"},
    {u"PSK800C2", u"PSK"},
    {u"PSK800RC2", u"PSK"},
    {u"PSK1000", u"PSK"},
    {u"PSK1000C2", u"PSK"},
    {u"PSK1000R", u"PSK"},
    {u"PSK1000RC2", u"PSK"},
    {u"PSKAM10", u"PSK"},
    {u"PSKAM31", u"PSK"},
    {u"PSKAM50", u"PSK"},
    {u"PSKFEC31", u"PSK"},
    {u"QPSK31", u"PSK"},
    {u"QPSK63", u"PSK"},
    {u"QPSK125", u"PSK"},
    {u"QPSK250", u"PSK"},
    {u"QPSK500", u"PSK"},
    {u"SIM31", u"PSK"},
    // QRA64
    {u"QRA64A", u"QRA64"},
    {u"QRA64B", u"QRA64"},
    {u"QRA64C", u"QRA64"},
    {u"QRA64D", u"QRA64"},
    {u"QRA64E", u"QRA64"},
    // ROS
    {u"ROS-EME", u"ROS"},
    {u"ROS-HF", u"ROS"},
    {u"ROS-MF", u"ROS"},
    // RTTY
    {u"ASCI", u"RTTY"},
    // SSB
    {u"LSB", u"SSB"},
    {u"USB", u"SSB"},
    // THOR
    {u"THOR-M", u"THOR"},
    {u"THOR4", u"THOR"},
    {u"THOR5", u"THOR"},
    {u"THOR8", u"THOR"},
    {u"THOR11", u"THOR"},
    {u"THOR16", u"THOR"},
    {u"THOR22", u"THOR"},
    {u"THOR25X4", u"THOR"},
    {u"THOR50X1", u"THOR"},
    {u"THOR50X2", u"THOR"},
    {u"THOR100", u"THOR"},
    // THRB
    {u"THRBX", u"THRB"},
    {u"THRBX1", u"THRB"},
    {u"THRBX2", u"THRB"},
    {u"THRBX4", u"THRB"},
    {u"THROB1", u"THRB"},
    {u"THROB2", u"THRB"},
    {u"THROB4", u"THRB"},
    // TOR
    {u"AMTORFEC", u"TOR"},
    {u"GTOR", u"TOR"},
    {u"NAVTEX", u"TOR"},
    {u"SITORB", u"TOR"},
};

constexpr char16_t upperAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

} // namespace

bool equalIgnoringCase(std::u16string_view a, std::u16string_view b) {
    return std::ranges::equal(a, b, [](char16_t x, char16_t y) { return upperAscii(x) == upperAscii(y); });
}

std::span<const AdifBand> adifBands() {
    return kBands;
}

namespace {

// The bands' upper edges, lowest first, in a power of two of places (the rest above every
// frequency): every QSO of a log is filed under its band, so the band is found by a search of a
// fixed number of steps, each a comparison and a conditional move, with no branch to mispredict.
constexpr std::size_t kEdgePlaces = std::bit_ceil(kBands.size());
constexpr auto kUpperEdges = [] {
    std::array<std::int64_t, kEdgePlaces> edges{};
    edges.fill(std::numeric_limits<std::int64_t>::max());
    for (std::size_t i = 0; i < kBands.size(); ++i) {
        edges[i] = kBands[i].upperMicroHz;
    }
    return edges;
}();

// Fast path below 2.2 GHz, where nearly every QSO lies: the frequency's top bits (units of 2^40 µHz,
// some 1.1 MHz) index the first band whose upper edge is not below the unit's lowest frequency, and
// at most the few edges within the unit are stepped over from there.
constexpr int kUnitShift = 40;
constexpr std::size_t kUnits = 2048;
constexpr auto kFirstEdgeOfUnit = [] {
    std::array<std::uint8_t, kUnits> first{};
    for (std::size_t unit = 0; unit < kUnits; ++unit) {
        const auto lowest = static_cast<std::int64_t>(unit) << kUnitShift;
        while (kUpperEdges[first[unit]] < lowest) {
            ++first[unit];
        }
    }
    return first;
}();
static_assert(kEdgePlaces <= std::numeric_limits<std::uint8_t>::max());

} // namespace

std::optional<std::u16string_view> bandOf(std::u16string_view freqMHz) {
    const auto f = microHz(freqMHz);
    if (!f) {
        return std::nullopt;
    }
    // The first band whose upper edge is not below f; f is in it unless it lies in the gap below.
    std::size_t first = 0;
    if (const auto unit = static_cast<std::uint64_t>(*f) >> kUnitShift; unit < kUnits) {
        first = kFirstEdgeOfUnit[unit];
        while (kUpperEdges[first] < *f) {
            ++first;
        }
    } else {
#pragma GCC unroll 8
        for (std::size_t step = kEdgePlaces / 2; step > 0; step /= 2) {
            first += kUpperEdges[first + step - 1] < *f ? step : 0;
        }
        first += kUpperEdges[first] < *f ? 1 : 0;
    }
    if (first >= kBands.size() || *f < kBands[first].lowerMicroHz) {
        return std::nullopt;
    }
    return kBands[first].name;
}

std::optional<std::u16string_view> bandNamed(std::u16string_view name) {
    for (const AdifBand& b : kBands) {
        if (equalIgnoringCase(b.name, name)) {
            return b.name;
        }
    }
    return std::nullopt;
}

std::span<const AdifSubmode> adifSubmodes() {
    return kSubmodes;
}

namespace {

// Every page line asks for its mode, so the submodes are looked up by a hash of their capitals in
// an open-addressed table made once, rather than compared one by one or searched for: a log mode
// that is no submode (as nearly all are) mostly costs its hash and one empty slot.
constexpr std::size_t kLongestSubmode = 16;
static_assert(std::ranges::all_of(kSubmodes, [](const AdifSubmode& s) { return s.submode.size() <= kLongestSubmode; }));

// The hash of text's capitals: a multiply and an add a unit, which spreads the table's names well.
constexpr std::uint32_t capitalsHash(std::u16string_view text) {
    std::uint32_t h = static_cast<std::uint32_t>(text.size());
    for (const char16_t c : text) {
        h = h * 0x9E3779B1u + upperAscii(c);
    }
    return h ^ (h >> 15);
}

constexpr std::size_t kSlots = 512; // a power of two, over twice the submodes: short probes
static_assert(std::size(kSubmodes) * 2 < kSlots);

struct SubmodeIndex {
    std::array<std::uint16_t, kSlots> slots{}; // 1 + the index in kSubmodes; 0 for an empty slot

    SubmodeIndex() {
        for (std::size_t i = 0; i < std::size(kSubmodes); ++i) {
            std::size_t at = capitalsHash(kSubmodes[i].submode) & (kSlots - 1);
            while (slots[at] != 0) {
                at = (at + 1) & (kSlots - 1);
            }
            slots[at] = static_cast<std::uint16_t>(i + 1);
        }
    }
};

} // namespace

std::optional<std::u16string_view> modeOf(std::u16string_view submode) {
    static const SubmodeIndex index;
    if (submode.empty() || submode.size() > kLongestSubmode) {
        return std::nullopt;
    }
    for (std::size_t at = capitalsHash(submode) & (kSlots - 1); index.slots[at] != 0; at = (at + 1) & (kSlots - 1)) {
        const AdifSubmode& s = kSubmodes[index.slots[at] - 1];
        if (equalIgnoringCase(s.submode, submode)) {
            return s.mode;
        }
    }
    return std::nullopt;
}

bool sameMode(std::u16string_view a, std::u16string_view b) {
    if (equalIgnoringCase(a, b)) {
        return true;
    }
    const auto modeOfA = modeOf(a);
    const auto modeOfB = modeOf(b);
    return (modeOfA && equalIgnoringCase(*modeOfA, b)) || (modeOfB && equalIgnoringCase(*modeOfB, a));
}

} // namespace service
