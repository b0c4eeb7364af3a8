// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codepage.h"

#include "platform/blocks.h"
#include "platform/codepage_tables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace platform {
namespace {

// Both directions are tables made from the system's own converter (see codepage_tables.h): asking
// it about every text would cost a call per conversion and, to find a refused character, a call
// per character.

using windows31j::isLeadByte;
using windows31j::kNoBytes;
using windows31j::kNoChar;
using windows31j::leadIndex;
using windows31j::Tables;
using windows31j::tables;

// Most of an export and of a page is ASCII, which both directions take a block at a time (a page's
// values are short, so its blocks are too).
constexpr auto isNotAscii = [](auto u) { return u >= 0x80; };

// Widens the block of bytes at in to out, which has room for a block's units, and gives how many of
// them lead as ASCII: those are the text's, the units after them are written over by what follows.
// A block that ends a run of ASCII costs no look at its bytes one by one.
[[gnu::always_inline]] inline std::size_t widenLeadingAscii(const unsigned char* in, char16_t* out) {
    char16_t wide[kBlockUnits<unsigned char>];
    for (std::size_t k = 0; k < kBlockUnits<unsigned char>; ++k) {
        wide[k] = in[k];
    }
    std::memcpy(out, wide, sizeof wide);
    return firstInBlock(in, isNotAscii);
}

// A control character as a browser would not post it: U+0000 to U+001F but TAB, and U+007F.
constexpr auto isControl = [](auto u) { return ((u < 0x20) & (u != 0x09)) | (u == 0x7F); };

// The four characters that HTML writes as references: a page's values are looked at for them in
// the same pass that encodes them.
constexpr auto isMarkup = [](auto u) { return (u == '&') | (u == '<') | (u == '>') | (u == '"'); };

// Plain ASCII, where the code page keeps ASCII as it is: its own byte, and neither a control
// character nor markup, so that nothing is to be noted of it.
constexpr auto kPlainAscii = [] {
    std::array<bool, 0x80> plain{};
    for (unsigned u = 0; u < plain.size(); ++u) {
        plain[u] = !isControl(u) && !isMarkup(u);
    }
    return plain;
}();

// Narrows the block of code units at in to out when all of them are plain ASCII, which one
// vectorised pass looks for; else writes nothing. The pass takes the printable characters (U+0020
// to U+007E) but markup, by the fewest compares: a TAB, plain too but rare in a value, is left to
// the table. Of the markup, '"' and '&' are 0x22 and 0x26, '<' and '>' 0x3C and 0x3E.
constexpr auto isNotPrintablePlain = [](char16_t u) {
    return (static_cast<char16_t>(u - 0x20) > 0x5E) | ((u | 4) == '&') | ((u | 2) == '>');
};
static_assert(
    [] {
        for (unsigned u = 0; u <= 0xFFFF; ++u) {
            if (!isNotPrintablePlain(static_cast<char16_t>(u)) && !(u < 0x80 && kPlainAscii[u])) {
                return false;
            }
        }
        return true;
    }(),
    "the block pass takes plain ASCII only");
[[gnu::always_inline]] inline bool narrowPlainAscii(const char16_t* in, char* out) {
    if (anyInBlock(in, isNotPrintablePlain)) {
        return false;
    }
    char narrow[kBlockUnits<char16_t>];
    for (std::size_t k = 0; k < kBlockUnits<char16_t>; ++k) {
        narrow[k] = static_cast<char>(in[k]);
    }
    std::memcpy(out, narrow, sizeof narrow);
    return true;
}

// Fast path of a short value (kPart to 2 * kPart - 1 units) of plain ASCII, as most values of a
// record are: its first and last kPart units, which overlap, as one block padded with blanks,
// looked at and narrowed in one vectorised pass; else writes nothing.
template <std::size_t kPart>
[[gnu::always_inline]] inline bool narrowShortPlainAscii(const char16_t* in, std::size_t size, char* out) {
    static_assert(2 * kPart <= kBlockUnits<char16_t>);
    char16_t block[kBlockUnits<char16_t>];
    std::fill(std::begin(block), std::end(block), u' ');
    std::memcpy(block, in, kPart * sizeof(char16_t));
    std::memcpy(block + kPart, in + size - kPart, kPart * sizeof(char16_t));
    char narrow[kBlockUnits<char16_t>];
    if (!narrowPlainAscii(block, narrow)) {
        return false;
    }
    std::memcpy(out, narrow, kPart);
    std::memcpy(out + size - kPart, narrow + kPart, kPart);
    return true;
}

// Hiragana, of which a Japanese QSL message is mostly made, are one run of characters that the code
// page writes as one run of two-byte codes in the same order (ぁ U+3041 .. ん U+3093 as 0x829F ..
// 0x82F1, all after the lead byte 0x82). Where the tables say so, a block of them is encoded by
// arithmetic in one vectorised pass instead of a lookup a character.
constexpr char16_t kFirstHiragana = 0x3041;
constexpr char16_t kHiraganaCount = 0x3093 - kFirstHiragana + 1;
constexpr std::uint16_t kFirstHiraganaBytes = 0x829F;
static_assert((kFirstHiraganaBytes & 0xFF) + kHiraganaCount - 1 <= 0xFF, "one lead byte for the whole run");
constexpr auto isNotHiragana = [](char16_t u) { return static_cast<char16_t>(u - kFirstHiragana) >= kHiraganaCount; };

bool hiraganaAreOneRun(const Tables& t) {
    for (char16_t k = 0; k < kHiraganaCount; ++k) {
        if (t.bytes[kFirstHiragana + k] != kFirstHiraganaBytes + k) {
            return false;
        }
    }
    return true;
}

// Writes the two bytes each of the block of code units at in to out when all of them are
// hiragana, which one vectorised pass looks for; else writes nothing.
[[gnu::always_inline]] inline bool encodeHiraganaBlock(const char16_t* in, char* out) {
    if (anyInBlock(in, isNotHiragana)) {
        return false;
    }
    constexpr unsigned kLead = kFirstHiraganaBytes >> 8;
    constexpr unsigned kTrailOffset = (kFirstHiraganaBytes & 0xFF) - kFirstHiragana; // modulo 2^16
    char16_t pairs[kBlockUnits<char16_t>]; // each character's lead and trail byte in memory order
    for (std::size_t k = 0; k < kBlockUnits<char16_t>; ++k) {
        const unsigned trail = (in[k] + kTrailOffset) & 0xFF;
        pairs[k] =
            static_cast<char16_t>(std::endian::native == std::endian::little ? trail << 8 | kLead : kLead << 8 | trail);
    }
    std::memcpy(out, pairs, sizeof pairs);
    return true;
}

// Which single bytes the table writes make writeCheckedWindows31J look at the text again: where
// ASCII is its own bytes, those of a control character or markup; where it is not, every ASCII
// byte, since the byte no longer tells which character it was.
constexpr auto kNotedByte = [] {
    std::array<std::uint8_t, 256> noted{};
    for (unsigned b = 0; b < 0x80; ++b) {
        noted[b] = kPlainAscii[b] ? 0 : 1;
    }
    return noted;
}();
constexpr auto kAsciiByte = [] {
    std::array<std::uint8_t, 256> ascii{};
    for (unsigned b = 0; b < 0x80; ++b) {
        ascii[b] = 1;
    }
    return ascii;
}();

// What writeCheckedWindows31J notes of the first count units of text, which have been encoded.
Windows31JWritten notedOf(const char16_t* text, std::size_t count, Windows31JWritten written) {
    written.control = std::any_of(text, text + count, [](char16_t u) { return isControl(u) != 0; });
    written.markup = std::any_of(text, text + count, [](char16_t u) { return isMarkup(u) != 0; });
    return written;
}

// The tables, asked for once: the page encodes each short value by itself, and a call per value
// to fetch them costs as much as encoding it.
const Tables& theTables() {
    static const Tables& t = tables();
    return t;
}

Failure notConvertible(std::size_t position) {
    return Failure{u"Windows-31Jに変換できません", std::errc::illegal_byte_sequence, position};
}

} // namespace

Result<std::size_t> readWindows31J(std::string_view bytes, char16_t* const text) {
    const Tables& t = theTables();
    char16_t* out = text;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    const bool ascii = t.asciiIsIdentity;
    // The first byte that does not go by the fast path; none where ASCII is not its own text.
    const unsigned notAscii = ascii ? 0x80 : 0;
    std::size_t i = 0;
    for (;;) {
        if (ascii) {
            // Fast path: ASCII widened a vectorised block at a time, up to the block that ends the
            // run; the bytes after the last whole block one at a time.
            constexpr std::size_t kBlock = kBlockUnits<unsigned char>;
            for (std::size_t n = kBlock; n == kBlock && i + kBlock <= size; i += n, out += n) {
                n = widenLeadingAscii(in + i, out);
            }
            for (; i < size && in[i] < 0x80; ++i) {
                *out++ = in[i];
            }
        }
        if (i == size) {
            break;
        }
        // A run of other bytes, one or two a character, by the tables.
        // Text comes in runs of one kind (kanji and kana, or half-width katakana), so the branch
        // on the kind of byte is foreseen.
        do {
            const unsigned b = in[i];
            char16_t c = kNoChar;
            std::size_t next = i + 1;
            if (!isLeadByte(b)) {
                c = t.single[b];
            } else if (next < size) {
                c = t.pair[leadIndex(b)][in[next]];
                ++next;
            }
            if (c == kNoChar) {
                return notConvertible(i);
            }
            *out++ = c;
            i = next;
        } while (i < size && in[i] >= notAscii);
    }
    return static_cast<std::size_t>(out - text);
}

Result<void> decodeWindows31J(std::string_view bytes, std::u16string& text) {
    text.resize(bytes.size()); // never more code units than bytes
    const auto read = readWindows31J(bytes, text.data());
    if (!read) {
        text.clear();
        return read.failure();
    }
    text.resize(*read);
    return {};
}

Result<std::u16string> decodeWindows31J(std::string_view bytes) {
    std::u16string text;
    if (auto decoded = decodeWindows31J(bytes, text); !decoded) {
        return decoded.failure();
    }
    return text;
}

namespace {

// What writeCheckedWindows31J encodes by, fetched once for all the texts of a call: the bytes it
// writes may be any memory to the compiler, which would fetch the tables' fields again after them.
struct CheckedEncoding {
    const Tables& t;
    bool ascii;
    bool hiragana; // hiraganaAreOneRun, asked once
    const std::uint8_t* notedByte;
    explicit CheckedEncoding(const Tables& tables)
        : t(tables), ascii(tables.asciiIsIdentity), hiragana(hiraganaRun(tables)),
          notedByte(ascii ? kNotedByte.data() : kAsciiByte.data()) {}
    static bool hiraganaRun(const Tables& tables) {
        static const bool run = hiraganaAreOneRun(tables);
        return run;
    }
};

// The body of both forms of writeCheckedWindows31J, inlined into each, so that the form for several
// texts fetches the tables once and makes no call per text.
[[gnu::always_inline]] inline Windows31JWritten checkedWindows31J(const CheckedEncoding& by, std::u16string_view text,
                                                                  char* out) {
    constexpr std::size_t kBlock = kBlockUnits<char16_t>;
    const Tables& t = by.t;
    const char16_t* const in = text.data();
    const std::size_t size = text.size();
    const bool ascii = by.ascii;
    const std::uint8_t* const notedByte = by.notedByte;
    char* p = out;
    unsigned noted = 0; // a single byte written that may be a control character or markup
    // The units from u up to end by the table, which holds ASCII too: one lookup and one foreseen
    // branch a unit, and no look at what kind of unit comes next. False, with u at it, where a
    // character has no form.
    const auto byTable = [&](const char16_t*& u, const char16_t* const end) {
        for (; u != end; ++u) {
            const std::uint16_t code = t.bytes[*u];
            if (code > 0xFF) {
                if (code == kNoBytes) {
                    return false;
                }
                p[0] = static_cast<char>(code >> 8);
                p[1] = static_cast<char>(code & 0xFF);
                p += 2;
            } else {
                *p++ = static_cast<char>(code);
                noted |= notedByte[code];
            }
        }
        return true;
    };
    const char16_t* u = in;
    const char16_t* const last = in + size;
    bool converted = true;
    if (size < kBlock) { // most values of a record: no whole block to try
        constexpr std::size_t kHalf = kBlock / 2;
        constexpr std::size_t kQuarter = kBlock / 4;
        if (ascii && (size >= kHalf ? narrowShortPlainAscii<kHalf>(in, size, out)
                                    : size >= kQuarter && narrowShortPlainAscii<kQuarter>(in, size, out))) {
            return Windows31JWritten{size};
        }
        converted = byTable(u, last);
    }
    while (converted && u != last) {
        // Fast path: plain ASCII narrowed a vectorised block at a time. A block that starts with
        // another character (a run of kanji or kana, mostly) is not tried.
        while (ascii && last - u >= static_cast<std::ptrdiff_t>(kBlock) && *u < 0x80 && narrowPlainAscii(u, p)) {
            u += kBlock;
            p += kBlock;
        }
        // The same for a run of hiragana, two bytes each.
        while (by.hiragana && last - u >= static_cast<std::ptrdiff_t>(kBlock) && !isNotHiragana(*u) &&
               encodeHiraganaBlock(u, p)) {
            u += kBlock;
            p += 2 * kBlock;
        }
        // Then up to a block's worth by the table; a block is tried again after it.
        converted = byTable(u, last - u > static_cast<std::ptrdiff_t>(kBlock) ? u + kBlock : last);
    }
    if (!converted) {
        const auto stop = static_cast<std::size_t>(u - in);
        const Windows31JWritten refused{0, stop};
        return noted != 0 ? notedOf(in, stop, refused) : refused;
    }
    // A control character or markup is rare (and a TAB): only then is the text looked at again.
    const Windows31JWritten written{static_cast<std::size_t>(p - out)};
    return noted != 0 ? notedOf(in, size, written) : written;
}

} // namespace

Windows31JWritten writeCheckedWindows31J(std::u16string_view text, char* out) {
    Windows31JWritten written = checkedWindows31J(CheckedEncoding(theTables()), text, out);
    written.bytes = out;
    return written;
}

bool writeCheckedWindows31J(std::span<const std::u16string_view> texts, char* out,
                            std::span<Windows31JWritten> written) {
    const CheckedEncoding by(theTables());
    bool noted = false;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        // A record has empty values (a prefix, a suffix) more often than not.
        const std::u16string_view text = texts[k];
        Windows31JWritten done = text.empty() ? Windows31JWritten{} : checkedWindows31J(by, text, out);
        done.bytes = out;
        written[k] = done;
        out += done.size;
        noted |= done.control | !done.converted();
    }
    return noted;
}

Result<std::size_t> writeWindows31J(std::u16string_view text, char* out) {
    const Windows31JWritten written = writeCheckedWindows31J(text, out);
    if (!written.converted()) {
        return notConvertible(written.stop);
    }
    return written.size;
}

Result<void> appendWindows31J(std::u16string_view text, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + text.size() * 2); // never more than two bytes a code unit
    const auto written = writeWindows31J(text, out.data() + start);
    out.resize(start + written.value_or(0));
    if (!written) {
        return written.failure();
    }
    return {};
}

Result<std::string> encodeWindows31J(std::u16string_view text) {
    std::string out;
    if (auto appended = appendWindows31J(text, out); !appended) {
        return appended.failure();
    }
    return out;
}

Result<std::size_t> windows31JByteCount(std::u16string_view text) {
    const Tables& t = theTables();
    std::size_t count = 0;
    const bool ascii = t.asciiIsIdentity;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0x80 && ascii) {
            ++count;
            continue;
        }
        const std::uint16_t code = t.bytes[text[i]];
        if (code == kNoBytes) {
            return notConvertible(i);
        }
        count += code >= 0x100 ? 2 : 1;
    }
    return count;
}

} // namespace platform
