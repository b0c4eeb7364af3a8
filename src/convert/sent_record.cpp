// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/sent_record.h"

#include "convert/on_threads.h"
#include "service/adif_tables.h"
#include "platform/blocks.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <future>
#include <numeric>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace convert {

namespace fs = std::filesystem;
using platform::Failure;
using platform::Result;
using service::AdifBand;
using service::adifBands;
using service::bandOf;
using service::equalIgnoringCase;
using service::sameMode;

namespace {

constexpr std::string_view kHeader = "Ortolan sent record, version 1\n";
constexpr std::string_view kHeaderStart = "Ortolan sent record, version ";
constexpr std::string_view kColumns = "# call\tdate\ttime\tband\tmode\trecorded\thow[\treason\tNAME=value...]\n";
constexpr std::string_view kHowWords[] = {"added", "duplicate", "refused"};
constexpr int kKeyFields = 5;
// Far beyond any log's record (some 40 bytes a QSO) and below the 32-bit offsets of the lines.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

bool isDigits(std::u16string_view text, std::size_t count) {
    if (text.size() != count) {
        return false;
    }
    // Every unit looked at, with no branch on each: a key's date and time are digits.
    unsigned other = 0;
    for (const char16_t c : text) {
        other |= static_cast<unsigned>(c - static_cast<unsigned>(u'0') > 9u);
    }
    return other == 0;
}

// Puts text into out (its storage reused) with ASCII letters in capitals.
void assignCapitals(std::u16string& out, std::u16string_view text) {
    out.assign(text);
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
}

std::u16string capitals(std::u16string_view text) {
    std::u16string out;
    assignCapitals(out, text);
    return out;
}

// --- The file's texts: UTF-8 with \\, \t, \r and \n for the characters that would break a line.

// Writes text at p as UTF-8, escaped, and gives the end; with upper, ASCII letters in capitals. A
// lone surrogate, which no value sent can hold, becomes U+FFFD. p has room for the longest form:
// 3 bytes a code unit.
char* writeText(char* p, std::u16string_view text, bool upper = false) {
    // Printable ASCII other than the backslash, as nearly every text is, goes byte for byte.
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < u' ' || c >= 0x7F || c == u'\\') {
            break;
        }
        *p++ = static_cast<char>(upper && c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c);
    }
    for (; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            const char escape = c == u'\\' ? '\\' : c == u'\t' ? 't' : c == u'\r' ? 'r' : c == u'\n' ? 'n' : 0;
            if (escape != 0) {
                *p++ = '\\';
                *p++ = escape;
                continue;
            }
            if (upper && c >= u'a' && c <= u'z') {
                c -= u'a' - u'A';
            }
            *p++ = static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            } else {
                c = 0xFFFD;
            }
        }
        if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (c >> 18));
            *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return p;
}

// Appends text as writeText writes it: the room for the longest form is made first, then cut to
// what was written.
void appendText(std::string& out, std::u16string_view text, bool upper = false) {
    const std::size_t before = out.size();
    out.resize(before + 3 * text.size());
    out.resize(static_cast<std::size_t>(writeText(out.data() + before, text, upper) - out.data()));
}

// The length of the well-formed UTF-8 sequence at text[i] (a byte of 0x80 or more), 0 when
// there is none: no overlong form, no surrogate, nothing beyond U+10FFFF.
std::size_t utf8Sequence(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(k < text.size() ? text[k] : 0); };
    const unsigned char b0 = byte(i);
    const auto trail = [&](std::size_t k, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return byte(k) >= low && byte(k) <= high;
    };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        return trail(i + 1) ? 2 : 0;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
        return trail(i + 1, low, high) && trail(i + 2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        return trail(i + 1, low, high) && trail(i + 2) && trail(i + 3) ? 4 : 0;
    }
    return 0;
}

// A field of a line read back; the field has been checked by checkField.
std::u16string readText(std::string_view field) {
    std::u16string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size();) {
        const auto b = static_cast<unsigned char>(field[i]);
        if (b == '\\') {
            const char e = field[i + 1];
            out += e == 't' ? u'\t' : e == 'r' ? u'\r' : e == 'n' ? u'\n' : u'\\';
            i += 2;
        } else if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
        } else {
            const std::size_t n = utf8Sequence(field, i);
            char32_t c = b & (0xFF >> (n + 1));
            for (std::size_t k = 1; k < n; ++k) {
                c = (c << 6) | (static_cast<unsigned char>(field[i + k]) & 0x3F);
            }
            if (c >= 0x10000) {
                out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                out += static_cast<char16_t>(c);
            }
            i += n;
        }
    }
    return out;
}

// The fields of a line, split at its tabs, into fields (whose room is reused line by line).
void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    // One pass over the bytes: the fields are a few bytes each, too short for a search per field.
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\t') {
            fields.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    fields.push_back(line.substr(start));
}

// How narrowBlocks takes a key's value: as it is (a band of the table), in capitals (a call sign
// or a mode), or as digits (a date or a time).
enum class Narrow : std::uint8_t { AsItIs, Capitals, Digits };

// Eight units of a key's value as a vector of the compiler's (a few instructions for them all):
// checked for what the value must hold (Capitals: printable ASCII other than a backslash, Digits:
// an ASCII digit), the faults joined into faults, ASCII letters put in capitals where so asked,
// and narrowed to their low bytes.
using KeyUnits = std::uint16_t __attribute__((vector_size(16)));
using KeyMasks = std::int16_t __attribute__((vector_size(16))); // what a comparison of units gives
using KeyBytes = std::uint8_t __attribute__((vector_size(8)));

template <Narrow how> [[gnu::always_inline]] inline KeyBytes narrowed(KeyUnits units, KeyMasks& faults) {
    constexpr auto unit = [](char16_t c) { return static_cast<std::uint16_t>(c); };
    if constexpr (how == Narrow::Digits) {
        faults |= units - unit(u'0') > unit(9);
    } else if constexpr (how == Narrow::Capitals) {
        faults |= (units - unit(u' ') > unit(0x7E - u' ')) | (units == unit(u'\\'));
        units -= reinterpret_cast<KeyUnits>(units - unit(u'a') < unit(26)) & unit(0x20);
    }
    return __builtin_convertvector(units, KeyBytes);
}

// Writes text's low bytes at p, ASCII letters in capitals where so asked, and gives the end; joins
// into faults the lanes of units that are not what the key's value must hold there (see
// anyFault), which leaves what was written of no use. Eight units at a time, a text of fewer (as
// most are) in two halves that overlap where it is shorter than eight, its last block overlapping
// the one before: no unit is read or written beyond the text's, and none is copied through memory
// on its way.
template <Narrow how>
[[gnu::always_inline]] inline char* narrowBlocks(char* p, std::u16string_view text, KeyMasks& faults) {
    constexpr std::size_t kUnits = sizeof(KeyUnits) / sizeof(char16_t);
    const std::size_t n = text.size();
    const char16_t* const in = text.data();
    // A half of two or four units (a Word) at both of its places in a block, so that every lane
    // holds a unit. Inlined, with the half's size a constant, as a call costs as much as the block.
    const auto halves = [&]<typename Word>(Word) __attribute__((always_inline)) {
        constexpr std::size_t kHalf = sizeof(Word) / sizeof(char16_t);
        Word first;
        Word last;
        std::memcpy(&first, in, sizeof first);
        std::memcpy(&last, in + n - kHalf, sizeof last);
        std::array<Word, sizeof(KeyUnits) / sizeof(Word)> words;
        for (std::size_t k = 0; k < words.size(); k += 2) {
            words[k] = first;
            words[k + 1] = last;
        }
        KeyUnits units;
        std::memcpy(&units, words.data(), sizeof units);
        const KeyBytes bytes = narrowed<how>(units, faults);
        std::memcpy(p, &bytes, kHalf);
        std::memcpy(p + n - kHalf, reinterpret_cast<const char*>(&bytes) + kHalf, kHalf);
    };
    if (n >= kUnits) {
        const auto block = [&](std::size_t at) {
            KeyUnits units;
            std::memcpy(&units, in + at, sizeof units);
            const KeyBytes bytes = narrowed<how>(units, faults);
            std::memcpy(p + at, &bytes, sizeof bytes);
        };
        for (std::size_t at = 0; at + kUnits <= n; at += kUnits) {
            block(at);
        }
        if (n % kUnits != 0) {
            block(n - kUnits);
        }
    } else if (n >= 4) {
        halves(std::uint64_t{});
    } else if (n >= 2) {
        halves(std::uint32_t{});
    } else if (n == 1) {
        const KeyBytes bytes = narrowed<how>(KeyUnits{} + static_cast<std::uint16_t>(in[0]), faults);
        *p = static_cast<char>(bytes[0]);
    }
    return p + n;
}

// Whether narrowBlocks joined a fault into faults: asked once for the fields that share them.
bool anyFault(KeyMasks faults) {
    std::uint64_t words[2];
    std::memcpy(words, &faults, sizeof words);
    return (words[0] | words[1]) != 0;
}

// Writes the key's five fields at p as a line starts with them, and gives the end; p has room
// for the longest form (see writeText) and the four tabs.
char* writeKeyFields(char* p, std::u16string_view call, std::u16string_view date, std::u16string_view time,
                     std::u16string_view band, std::u16string_view mode) {
    p = writeText(p, call, true);
    *p++ = '\t';
    p = writeText(p, date);
    *p++ = '\t';
    p = writeText(p, time);
    *p++ = '\t';
    p = writeText(p, band);
    *p++ = '\t';
    return writeText(p, mode, true);
}

// Appends the key's five fields as a line starts with them, in one go: the room is made once and
// the fields written through a pointer.
void appendKeyFields(std::string& out, std::u16string_view call, std::u16string_view date, std::u16string_view time,
                     std::u16string_view band, std::u16string_view mode) {
    const std::size_t before = out.size();
    out.resize(before + 3 * (call.size() + date.size() + time.size() + band.size() + mode.size()) + 4);
    out.resize(
        static_cast<std::size_t>(writeKeyFields(out.data() + before, call, date, time, band, mode) - out.data()));
}

void appendKey(std::string& out, const QsoKey& key) {
    appendKeyFields(out, key.call, key.date, key.time, key.band, key.mode);
}

// The values of a refused QSO as its line ends: a tab and NAME=value for each.
std::string valuesText(const SentValues& values) {
    std::string out;
    for (const SentValue& v : values) {
        out += '\t';
        appendText(out, v.name, true);
        out += '=';
        appendText(out, v.value);
    }
    return out;
}

std::string entryLine(const SentEntry& entry) {
    std::string line;
    appendKey(line, entry.key);
    line += '\t';
    appendText(line, entry.recorded);
    line += '\t';
    line += kHowWords[static_cast<int>(entry.how)];
    if (entry.how == HeldAs::Refused) {
        line += '\t';
        appendText(line, entry.reason);
        line += valuesText(entry.values);
    }
    return line;
}

// The entry of a line that fromText or put has checked.
SentEntry entryOf(std::string_view line) {
    std::vector<std::string_view> fields;
    splitFields(line, fields);
    SentEntry entry;
    entry.key = {readText(fields[0]), readText(fields[1]), readText(fields[2]), readText(fields[3]),
                 readText(fields[4])};
    entry.recorded = readText(fields[5]);
    entry.how = static_cast<HeldAs>(std::ranges::find(kHowWords, fields[6]) - std::begin(kHowWords));
    if (entry.how == HeldAs::Refused) {
        entry.reason = readText(fields[7]);
        for (std::size_t i = 8; i < fields.size(); ++i) {
            const std::size_t equals = fields[i].find('=');
            entry.values.push_back({readText(fields[i].substr(0, equals)), readText(fields[i].substr(equals + 1))});
        }
    }
    return entry;
}

std::u16string lineNumberText(std::size_t line) {
    return platform::decimalText(static_cast<std::int64_t>(line)) + u"行目";
}

// --- A line of the file read back: one pass over its bytes that checks each field as it goes by
// and finds the line's end on the way, since a load reads every line of a grown log's record.

// The bytes at which a text field's scan stops to look closer: a tab, what may end a line (LF, CR
// and the NUL after a string's text), an escape and the bytes of UTF-8 sequences; in a field
// written in capitals, small letters too.
struct TextStops {
    std::array<bool, 256> plain{};
    std::array<bool, 256> capitals{};
};
constexpr TextStops kTextStops = [] {
    TextStops stops;
    for (std::size_t b = 0; b < 256; ++b) {
        const bool stop = b == '\t' || b == '\n' || b == '\r' || b == 0 || b == '\\' || b >= 0x80;
        stops.plain[b] = stop;
        stops.capitals[b] = stop || (b >= 'a' && b <= 'z');
    }
    return stops;
}();

// --- Eight bytes of a line at once, as a word whose lowest byte is the first: a line's fields
// are a few bytes each, and a look at each byte alone costs more than the checks themselves.

// A word's first byte is its lowest where this program runs (x86-64, Linux and Windows).
static_assert(std::endian::native == std::endian::little);

constexpr std::uint64_t kEachByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The high bit of each byte of w that is c.
constexpr std::uint64_t bytesEqual(std::uint64_t w, unsigned char c) {
    const std::uint64_t x = w ^ (kEachByte * c);
    return ~(((x & ~kHighBits) + ~kHighBits) | x) & kHighBits;
}

// The high bit of each byte of w below n (n at most 0x80); w's bytes are below 0x80.
constexpr std::uint64_t bytesBelow(std::uint64_t w, unsigned char n) {
    return ~(w + kEachByte * (0x80u - n)) & kHighBits;
}

// w with its capitals in small letters; w's bytes are below 0x80.
constexpr std::uint64_t inSmallLetters(std::uint64_t w) {
    return w | ((~bytesBelow(w, 'A') & bytesBelow(w, 'Z' + 1)) >> 2);
}

// The bands as words of up to eight bytes in small letters, in a table of their own, since every
// line of a file names one, whatever the case of its letters.
class BandWords {
public:
    static constexpr std::size_t kWord = sizeof(std::uint64_t);

    BandWords() {
        for (const AdifBand& band : adifBands()) {
            // A name too long for a word, or not ASCII, is one no file can name.
            if (band.name.size() > kWord || !std::ranges::all_of(band.name, [](char16_t c) { return c < 0x80; })) {
                continue;
            }
            Entry entry{0, 0, band.name.size()};
            for (std::size_t i = 0; i < band.name.size(); ++i) {
                entry.name |= std::uint64_t{band.name[i]} << (8 * i);
            }
            entry.word = inSmallLetters(entry.name);
            insert(entry);
        }
    }
    // Whether the n bytes at p, which are written, name a band; they are then written as the
    // table writes it, in place. Only a name written otherwise is written again: the key is read
    // as words next, and a word read just after a byte of it was written waits for that write.
    bool take(char* p, std::size_t n, std::uint64_t written) const {
        if (n == 0 || n > kWord || (written & kHighBits) != 0) {
            return false;
        }
        const std::uint64_t word = inSmallLetters(written);
        for (std::size_t slot = slotOf(word);; slot = (slot + 1) % kSlots) {
            const Entry& held = m_slots[slot];
            if (held.length == 0) {
                return false;
            }
            if (held.word == word && held.length == n) {
                if (held.name != written) {
                    std::memcpy(p, &held.name, n); // the word's lowest bytes are the name's
                }
                return true;
            }
        }
    }

private:
    static constexpr std::size_t kSlots = 128; // four times the bands of the table, and a power of two
    struct Entry {
        std::uint64_t word = 0; // in small letters
        std::uint64_t name = 0; // as the table writes it
        std::size_t length = 0; // 0: a free slot
    };
    static std::size_t slotOf(std::uint64_t word) {
        return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15u) >> 57);
    }
    void insert(const Entry& entry) {
        // Kept at most half full, so that a lookup ends at a free slot.
        if (2 * (m_count + 1) > kSlots) {
            return;
        }
        std::size_t slot = slotOf(entry.word);
        while (m_slots[slot].length != 0) {
            slot = (slot + 1) % kSlots;
        }
        m_slots[slot] = entry;
        ++m_count;
    }
    std::array<Entry, kSlots> m_slots{};
    std::size_t m_count = 0;
};

// Whether a line ends at p: an LF, a CR before an LF or at the text's end, or the text's end.
bool lineEndsAt(const char* p, const char* end) {
    return p == end || *p == '\n' || (*p == '\r' && (p + 1 == end || p[1] == '\n'));
}

// The scans of a line's fields, each from p to the end of what it read (nullptr when the field is
// not what the line must hold there). end is where the text ends (and its string's NUL lies) or
// follows an LF, so that a scan that stops at each LF and NUL reads nothing beyond it. They work
// on pointers of their own rather than an object's: a write through a char may change any object,
// which would have the pointer stored and read again at every byte.

char* tabEnd(char* p, const char* end) {
    return p < end && *p == '\t' ? p + 1 : nullptr;
}

// N digits and the tab after them, checked eight bytes at once: each is 0x30 to 0x39 when its
// high half is 3 and adding 6 to its low half leaves that high half as it is.
template <std::size_t N> char* digitsEnd(char* p, const char* end) {
    static_assert(N > 0 && N <= sizeof(std::uint64_t));
    if (static_cast<std::size_t>(end - p) <= N || p[N] != '\t') {
        return nullptr;
    }
    constexpr std::uint64_t kBytes = N == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * N)) - 1;
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u & kBytes;
    constexpr std::uint64_t kThrees = 0x3030303030303030u & kBytes;
    constexpr std::uint64_t kSixes = 0x0606060606060606u & kBytes;
    std::uint64_t w = 0;
    std::memcpy(&w, p, N);
    return (w & kHigh) == kThrees && ((w + kSixes) & kHigh) == kThrees ? p + N + 1 : nullptr;
}

// The band up to its tab: none, or one of the table, then written as the table writes it. What
// follows a band on a line is longer than any name, so that nine bytes at p may be read.
char* bandEnd(char* p, const char* end) {
    static const BandWords kBands;
    constexpr std::size_t kWord = BandWords::kWord;
    if (end - p <= static_cast<std::ptrdiff_t>(kWord)) {
        return nullptr;
    }
    std::uint64_t word = 0;
    std::memcpy(&word, p, kWord);
    const std::uint64_t tabs = bytesEqual(word, '\t');
    const std::size_t n = tabs != 0          ? static_cast<std::size_t>(std::countr_zero(tabs)) / 8
                          : p[kWord] == '\t' ? kWord
                                             : kWord + 1;
    if (n == 0) {
        return p;
    }
    if (n < kWord) {
        word &= (std::uint64_t{1} << (8 * n)) - 1;
    }
    return kBands.take(p, n, word) ? p + n : nullptr;
}

// A text up to its tab or the line's end, which must be well-formed UTF-8 with only our escapes;
// with capitals, ASCII small letters are put in capitals (a user may have typed a call sign so),
// which leaves every length as it is. p is at the text's first stop (see kTextStops).
char* textEndFromStop(char* p, const char* end, bool capitals) {
    const std::array<bool, 256>& stops = capitals ? kTextStops.capitals : kTextStops.plain;
    for (;;) {
        while (!stops[static_cast<unsigned char>(*p)]) {
            ++p;
        }
        const auto b = static_cast<unsigned char>(*p);
        if (b >= 'a' && b <= 'z') {
            *p++ = static_cast<char>(b - 'a' + 'A');
        } else if (b == '\\') {
            const char e = p + 1 < end ? p[1] : 0;
            if (e != '\\' && e != 't' && e != 'r' && e != 'n') {
                return nullptr;
            }
            p += 2;
        } else if (b >= 0x80) {
            const std::size_t n = utf8Sequence(std::string_view(p, static_cast<std::size_t>(end - p)), 0);
            if (n == 0) {
                return nullptr;
            }
            p += n;
        } else if (b == '\t' || lineEndsAt(p, end)) {
            return p;
        } else {
            ++p; // a CR or a NUL inside the line, a byte like any other
        }
    }
}

// The same from p. Nearly every text of a file is printable ASCII up to its tab, and is scanned
// without the call that the rest takes.
inline char* textEnd(char* p, const char* end, bool capitals) {
    const std::array<bool, 256>& stops = capitals ? kTextStops.capitals : kTextStops.plain;
    while (!stops[static_cast<unsigned char>(*p)]) {
        ++p;
    }
    return *p == '\t' ? p : textEndFromStop(p, end, capitals);
}

// Whether the word of how the QSO is held, kHowWords[K], is at p.
template <std::size_t K> bool saysHow(const char* p, const char* end) {
    constexpr std::string_view kWord = kHowWords[K];
    return static_cast<std::size_t>(end - p) >= kWord.size() && std::memcmp(p, kWord.data(), kWord.size()) == 0;
}

// A refused QSO's reason and values to the line's end: the reason, then a tab and NAME=value for
// each value sent.
char* refusalEnd(char* p, const char* end) {
    p = textEnd(p, end, false);
    while (p != nullptr && !lineEndsAt(p, end)) {
        char* const start = p + 1; // after the tab the text stopped at
        p = textEnd(start, end, false);
        if (p == nullptr) {
            return nullptr;
        }
        const std::size_t equals = std::string_view(start, static_cast<std::size_t>(p - start)).find('=');
        if (equals == 0 || equals == std::string_view::npos) {
            return nullptr;
        }
    }
    return p;
}

// What the scan of a line found.
struct ScannedLine {
    std::size_t keyLength = 0; // the key's five fields and their tabs; 0 when the line is no entry
    std::size_t length = 0;    // without its line end
    std::size_t next = 0;      // from the line's start to the next line's
    bool bareLf = false;       // the line ends with an LF alone, as this program writes it
    bool refused = false;      // the QSO is held as refused
};

// The line at start scanned field by field, its key put in capitals and its band written as the
// table writes it, in place.
ScannedLine scanLine(char* const start, const char* const end) {
    char* p = start;
    if (!(p = textEnd(p, end, true)) || !(p = tabEnd(p, end)) || !(p = digitsEnd<8>(p, end)) ||
        !(p = digitsEnd<4>(p, end)) || !(p = bandEnd(p, end)) || !(p = tabEnd(p, end)) ||
        !(p = textEnd(p, end, true))) {
        return {};
    }
    const auto keyLength = static_cast<std::size_t>(p - start);
    if (!(p = tabEnd(p, end)) || !(p = digitsEnd<8>(p, end))) {
        return {};
    }
    const bool refused = !saysHow<0>(p, end) && !saysHow<1>(p, end);
    if (!refused) {
        p += saysHow<0>(p, end) ? kHowWords[0].size() : kHowWords[1].size();
        if (!lineEndsAt(p, end)) {
            return {};
        }
    } else if (!saysHow<2>(p, end) || !(p = tabEnd(p + kHowWords[2].size(), end)) || !(p = refusalEnd(p, end))) {
        return {};
    }
    ScannedLine line{keyLength, static_cast<std::size_t>(p - start), 0, p < end && *p == '\n', refused};
    p += p < end && *p == '\r' ? 1 : 0;
    p += p < end && *p == '\n' ? 1 : 0;
    line.next = static_cast<std::size_t>(p - start);
    return line;
}

// now in UTC as YYYYMMDD-HHMMSS, for the name a file is kept aside under.
std::string stampText(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(floor<seconds>(now - day));
    const auto two = [](long n) {
        return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
    };
    return std::to_string(static_cast<int>(date.year())) + two(static_cast<unsigned>(date.month())) +
           two(static_cast<unsigned>(date.day())) + "-" + two(time.hours().count()) + two(time.minutes().count()) +
           two(time.seconds().count());
}

std::u16string recordName(const fs::path& file) {
    return u"送信記録 " + platform::textFromPath(file);
}

} // namespace

bool makeKey(QsoKey& key, std::u16string_view call, std::u16string_view date, std::u16string_view time,
             std::u16string_view freqMHz, std::u16string_view mode) {
    if (!isDigits(date, 8) || !(isDigits(time, 4) || isDigits(time, 6))) {
        return false;
    }
    assignCapitals(key.call, call);
    key.date.assign(date);
    key.time.assign(time.substr(0, 4));
    key.band.assign(bandOf(freqMHz).value_or(u""));
    assignCapitals(key.mode, mode);
    return true;
}

std::optional<QsoKey> makeKey(std::u16string_view call, std::u16string_view date, std::u16string_view time,
                              std::u16string_view freqMHz, std::u16string_view mode) {
    QsoKey key;
    if (!makeKey(key, call, date, time, freqMHz, mode)) {
        return std::nullopt;
    }
    return key;
}

std::size_t writeKeyText(std::string& buffer, std::size_t at, std::u16string_view call, std::u16string_view date,
                         std::u16string_view time, std::u16string_view freqMHz, std::u16string_view mode) {
    if (time.size() != 4 && time.size() != 6) {
        return std::string::npos;
    }
    const std::u16string_view band = bandOf(freqMHz).value_or(u"");
    // Room for the longest form, escaped and encoded: the buffer is made once for many keys, so that
    // it is seldom grown and never filled for each.
    if (const std::size_t room = at + 3 * (call.size() + date.size() + time.size() + band.size() + mode.size()) + 4;
        buffer.size() < room) {
        buffer.resize(std::max(room, 2 * buffer.size()));
    }
    // Fast path: the call sign and the mode of nearly every key are printable ASCII without a
    // backslash, and the band always is (a name of the band table): the whole key is then its own
    // UTF-8 text, each unit narrowed straight into its place, the date and time checked for digits
    // on the way. Only a key with another unit is written again, escaped and encoded.
    KeyMasks notDigits{};
    KeyMasks notPlain{};
    char* const start = buffer.data() + at;
    char* p = narrowBlocks<Narrow::Capitals>(start, call, notPlain);
    *p++ = '\t';
    p = narrowBlocks<Narrow::Digits>(p, date, notDigits);
    *p++ = '\t';
    p = narrowBlocks<Narrow::Digits>(p, time, notDigits) - (time.size() - 4); // the seconds are no part of it
    *p++ = '\t';
    p = narrowBlocks<Narrow::AsItIs>(p, band, notPlain);
    *p++ = '\t';
    p = narrowBlocks<Narrow::Capitals>(p, mode, notPlain);
    if (date.size() != 8 || anyFault(notDigits)) {
        return std::string::npos;
    }
    if (anyFault(notPlain)) {
        p = writeKeyFields(start, call, date, time.substr(0, 4), band, mode);
    }
    return static_cast<std::size_t>(p - buffer.data());
}

// --- The record in memory.

SentRecord::SentRecord() : m_text(kHeader) {
    m_text += kColumns;
    m_index.buckets.assign(64, {});
}

// A multiply for each of the key's words, eight bytes at a time, and one mix of shifts and a
// multiply at the end that brings every bit down to the slots' low bits: the keys are some 30
// bytes, read in four words, and every QSO of a log and every line of its record is hashed.
std::uint32_t SentRecord::hashOf(std::string_view key) {
    constexpr std::uint64_t kMul = 0xBF58476D1CE4E5B9u;
    std::uint64_t h = 0x9E3779B97F4A7C15u ^ key.size();
    const char* p = key.data();
    std::size_t n = key.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * kMul;
    }
    if (n > 0) {
        // The last bytes, zero above them: a key is longer than a word, so its last eight bytes
        // are read as one word and shifted down, rather than copied onto the stack a byte at a
        // time and read back (a stall on every key).
        std::uint64_t w = 0;
        if (key.size() >= 8) {
            std::memcpy(&w, p + n - 8, 8);
            w >>= 8 * (8 - n);
        } else {
            std::memcpy(&w, p, n);
        }
        h = (h ^ w) * kMul;
    }
    h ^= h >> 32;
    h *= 0x94D049BB133111EBu;
    h ^= h >> 29;
    return static_cast<std::uint32_t>(h) & 0x7FFFFFFFu;
}

// Whether the line at offset begins with key and a tab: the key holds its five fields' four tabs,
// so the line's key is then key itself. Sixteen bytes at a time (vectorised), the last block
// overlapping the one before: a key is some 30 bytes, two blocks, and the library's compare of
// them costs more than this whole test.
bool SentRecord::keyAt(std::uint32_t offset, std::string_view key) const {
    const std::size_t n = key.size();
    if (m_text.size() - offset <= n || m_text[offset + n] != '\t') {
        return false;
    }
    const char* const at = m_text.data() + offset;
    using Block = std::uint8_t __attribute__((vector_size(16)));
    if (n < sizeof(Block)) {
        return std::memcmp(at, key.data(), n) == 0;
    }
    const auto block = [](const char* p) {
        Block b;
        std::memcpy(&b, p, sizeof b);
        return b;
    };
    Block differ{};
    for (std::size_t i = 0; i + sizeof(Block) < n; i += sizeof(Block)) {
        differ |= block(at + i) ^ block(key.data() + i);
    }
    differ |= block(at + n - sizeof(Block)) ^ block(key.data() + n - sizeof(Block));
    std::uint64_t words[2];
    std::memcpy(words, &differ, sizeof words);
    return (words[0] | words[1]) == 0;
}

const SentRecord::Slot* SentRecord::slotOf(std::string_view key, std::uint32_t hash) const {
    const std::size_t mask = m_index.buckets.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& held = m_index.buckets[slot];
        if (held.pos == 0) {
            return nullptr;
        }
        if (held.hash == hash && keyAt(held.pos - 1, key)) {
            return &held;
        }
    }
}

// Indexes line; an earlier line of the same key gives way to it.
void SentRecord::index(std::uint32_t line, std::uint32_t hash) {
    if ((m_index.count + 1) * 2 > m_index.buckets.size()) {
        // Grown from the hashes kept, without reading a line.
        std::vector<Slot> old(m_index.buckets.size() * 2);
        old.swap(m_index.buckets);
        const std::size_t mask = m_index.buckets.size() - 1;
        for (const Slot& held : old) {
            if (held.pos != 0) {
                std::size_t slot = held.hash & mask;
                while (m_index.buckets[slot].pos != 0) {
                    slot = (slot + 1) & mask;
                }
                m_index.buckets[slot] = held;
            }
        }
    }
    const std::string_view key = keyText(m_lines[line]);
    const std::size_t mask = m_index.buckets.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        Slot& held = m_index.buckets[slot];
        if (held.pos == 0) {
            held = {m_lines[line].offset + 1, hash, m_lines[line].refused};
            ++m_index.count;
            return;
        }
        if (held.hash == hash && keyAt(held.pos - 1, key)) {
            // The lines lie in the text in their order, so the one given way is found by its offset.
            const auto old = std::ranges::lower_bound(m_lines, held.pos - 1, {}, &Line::offset);
            old->live = false;
            held.pos = m_lines[line].offset + 1;
            held.refused = m_lines[line].refused;
            return;
        }
    }
}

SentRecord::Status SentRecord::status(const QsoKey& key, const SentValues& values) const {
    std::string keyBytes;
    appendKey(keyBytes, key);
    return statusAt(slotOf(keyBytes, hashOf(keyBytes)), keyBytes.size(), values);
}

SentRecord::Status SentRecord::statusAt(const Slot* slot, std::size_t keyLength, const SentValues& values) const {
    if (slot == nullptr) {
        return Status::New;
    }
    if (!slot->refused) {
        return Status::Held;
    }
    // key, tab, the recorded date, tab, the word; the line ends at its LF, a CR before it not its own.
    const std::size_t how = slot->pos - 1 + keyLength + 10;
    std::string_view rest = std::string_view(m_text).substr(how);
    rest = rest.substr(0, rest.find('\n'));
    if (rest.ends_with('\r')) {
        rest.remove_suffix(1);
    }
    const std::size_t reasonEnd = rest.find('\t', kHowWords[2].size() + 1);
    const std::string_view sent = reasonEnd == std::string_view::npos ? std::string_view() : rest.substr(reasonEnd);
    return sent == valuesText(values) ? Status::RefusedAsSent : Status::RefusedChanged;
}

void SentRecord::statusesOf(std::span<const std::string_view> keys, std::span<Status> out) const {
    // The slots of a whole log's keys lie far apart, and so do their lines: a batch of keys is
    // hashed first, each key's slot fetched from memory as its hash is known (prefetch), and then
    // each key's line is fetched a few keys ahead of its lookup, so that no lookup waits: the
    // key's first byte and the tab after it, as a key of some 30 bytes lies across two cache
    // lines about every other time. Only a refusal's line is read beyond its key.
    constexpr std::size_t kBatch = 256;
    constexpr std::size_t kAhead = 8;
    const std::size_t mask = m_index.buckets.size() - 1;
    const auto fetchLine = [&](std::uint32_t hash, std::size_t keyLength) {
        if (const Slot& first = m_index.buckets[hash & mask]; first.pos != 0) {
            __builtin_prefetch(m_text.data() + first.pos - 1);
            __builtin_prefetch(m_text.data() + first.pos - 1 + keyLength);
        }
    };
    std::array<std::uint32_t, kBatch> hashes;
    const std::size_t n = std::min(keys.size(), out.size());
    for (std::size_t first = 0; first < n; first += kBatch) {
        const std::span<const std::string_view> batch = keys.subspan(first, std::min(kBatch, n - first));
        for (std::size_t i = 0; i < batch.size(); ++i) {
            hashes[i] = hashOf(batch[i]);
            __builtin_prefetch(&m_index.buckets[hashes[i] & mask]);
        }
        for (std::size_t i = 0; i < std::min(kAhead, batch.size()); ++i) {
            fetchLine(hashes[i], batch[i].size());
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (i + kAhead < batch.size()) {
                fetchLine(hashes[i + kAhead], batch[i + kAhead].size());
            }
            out[first + i] = statusAt(slotOf(batch[i], hashes[i]), batch[i].size(), {});
        }
    }
}

std::optional<SentEntry> SentRecord::find(const QsoKey& key) const {
    std::string keyBytes;
    appendKey(keyBytes, key);
    const Slot* const slot = slotOf(keyBytes, hashOf(keyBytes));
    if (slot == nullptr) {
        return std::nullopt;
    }
    const auto line = std::ranges::lower_bound(m_lines, slot->pos - 1, {}, &Line::offset);
    return entryOf(lineText(*line));
}

bool SentRecord::put(const SentEntry& entry) {
    std::string line = entryLine(entry);
    // An entry the next load would refuse would cost the whole record then.
    const ScannedLine scanned = scanLine(line.data(), line.data() + line.size());
    if (scanned.keyLength == 0 || scanned.length != line.size()) {
        return false;
    }
    const std::size_t keyLength = scanned.keyLength;
    if (!m_text.empty() && m_text.back() != '\n') {
        m_text += '\n'; // a file's last line without its line end
    }
    m_lines.push_back({static_cast<std::uint32_t>(m_text.size()), static_cast<std::uint32_t>(keyLength),
                       static_cast<std::uint32_t>(line.size()), true, scanned.refused});
    m_text += line;
    m_text += '\n';
    index(static_cast<std::uint32_t>(m_lines.size() - 1));
    return true;
}

std::vector<SentEntry> SentRecord::entries() const {
    std::vector<SentEntry> out;
    out.reserve(size());
    for (const Line& line : m_lines) {
        if (line.live) {
            out.push_back(entryOf(lineText(line)));
        }
    }
    return out;
}

std::string SentRecord::text() const {
    // Fast path: a text as this program writes it, with no line replaced, is the file as it stands.
    if (m_plain && size() == m_lines.size()) {
        return m_text;
    }
    std::string out;
    out.reserve(kHeader.size() + kColumns.size() + m_text.size());
    out += kHeader;
    out += kColumns;
    for (const Line& line : m_lines) {
        if (line.live) {
            out.append(m_text, line.offset, line.length);
            out += '\n';
        }
    }
    return out;
}

namespace {

// Why the first line (first, without its line end) is no header of a record this program reads;
// nullopt when it is one.
std::optional<Failure> headerRefusal(std::string_view first) {
    if (first.ends_with('\r')) {
        first.remove_suffix(1);
    }
    if (first == kHeader.substr(0, kHeader.size() - 1)) {
        return std::nullopt;
    }
    if (first.starts_with(kHeaderStart)) {
        return Failure{u"この版のOrtolanが読めない版の送信記録です（" +
                       platform::fromUtf8(first.substr(kHeaderStart.size())) + u"）"};
    }
    return Failure{u"1行目が送信記録の見出しではありません"};
}

// Where a text's body, from body on, is cut into parts to be read at once, each part cut just after
// an LF. Only a record of some 16 MB and more (over 350,000 QSOs) is read on a few threads, in
// parts of 8 MB at least: a record of 100,000 QSOs (some 4 MB) read in 1 MB parts on three cores
// took no less time than on one, and half as much CPU again, which the export's read, running
// meanwhile, goes short of.
std::vector<std::size_t> partCuts(std::string_view all, std::size_t body) {
    constexpr std::size_t kPartBytes = 8 * 1024 * 1024;
    constexpr std::size_t kMostParts = 8;
    const std::size_t parts = partsFor(all.size() - body, kPartBytes, kMostParts);
    std::vector<std::size_t> cuts{body};
    for (std::size_t k = 1; k < parts; ++k) {
        const std::size_t lf = all.find('\n', body + (all.size() - body) * k / parts);
        if (lf != std::string_view::npos && lf + 1 > cuts.back() && lf + 1 < all.size()) {
            cuts.push_back(lf + 1);
        }
    }
    cuts.push_back(all.size());
    return cuts;
}

} // namespace

struct SentRecord::Part {
    std::size_t room = 0; // the most lines the part can hold: its LFs and one
    std::vector<Line> lines;
    std::vector<std::uint32_t> hashes;
    bool plain = true;                // nothing in the part that text() would not write
    std::optional<std::size_t> wrong; // where the part's first line that is no entry begins
};

void SentRecord::readPart(std::string& text, std::size_t begin, std::size_t end, bool first, Part& part) {
    // The room of every line, made once and on the part's own thread, whose memory it then uses.
    part.lines.reserve(part.room);
    part.hashes.reserve(part.room);
    char* const all = text.data();
    for (std::size_t at = begin; at < end;) {
        char* const line = all + at;
        // The columns' line follows the header in the text that text() makes.
        const bool second = first && at == begin;
        if (*line == '#' || lineEndsAt(line, all + end)) {
            const auto* lf = static_cast<const char*>(std::memchr(line, '\n', end - at));
            const std::size_t next = lf == nullptr ? end : static_cast<std::size_t>(lf - all) + 1;
            part.plain = part.plain && second && std::string_view(line, next - at) == kColumns;
            at = next;
            continue;
        }
        part.plain = part.plain && !second;
        const ScannedLine scanned = scanLine(line, all + end);
        if (scanned.keyLength == 0) {
            part.wrong = at;
            return;
        }
        part.lines.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(scanned.keyLength),
                              static_cast<std::uint32_t>(scanned.length), true, scanned.refused});
        part.hashes.push_back(hashOf(std::string_view(line, scanned.keyLength)));
        part.plain = part.plain && scanned.bareLf;
        at += scanned.next;
    }
}

Result<SentRecord> SentRecord::fromText(std::string text) {
    if (text.size() > kMaxFileBytes) {
        return Failure{u"ファイルが大きすぎます"};
    }
    const std::size_t header = text.find('\n');
    if (auto refused = headerRefusal(std::string_view(text).substr(0, header))) {
        return *std::move(refused);
    }
    SentRecord record;
    // The file's text is kept as it is read and its lines indexed where they lie: a load makes no
    // copy of a line.
    record.m_text = std::move(text);
    const std::string_view all(record.m_text);
    const std::size_t body = header == std::string::npos ? all.size() : header + 1;
    const std::vector<std::size_t> cuts = partCuts(all, body);
    std::vector<Part> read(cuts.size() - 1);
    // The first part's lines are the record's: they have room for every line of the text, so that
    // the other parts' lines go after them where they are.
    std::size_t lines = 0;
    for (std::size_t k = 0; k < read.size(); ++k) {
        read[k].room = platform::countByte(all.data() + cuts[k], cuts[k + 1] - cuts[k], '\n') + 1;
        lines += read[k].room;
    }
    read[0].lines.reserve(lines);
    onThreads(read.size(), [&](std::size_t k) { readPart(record.m_text, cuts[k], cuts[k + 1], k == 0, read[k]); });
    std::size_t entries = 0;
    for (const Part& part : read) {
        if (part.wrong) {
            // The lines are counted only now: a record that reads has no need of their numbers.
            const auto before = std::count(all.begin() + static_cast<std::ptrdiff_t>(body),
                                           all.begin() + static_cast<std::ptrdiff_t>(*part.wrong), '\n');
            return Failure{lineNumberText(2 + static_cast<std::size_t>(before)) + u"が送信記録の形式ではありません"};
        }
        entries += part.lines.size();
    }
    // Plain: the text is the header, the columns' line and the entries, each ending with a bare LF,
    // just as text() would make it.
    record.m_plain = all.substr(0, body) == kHeader && body < all.size() && std::ranges::all_of(read, &Part::plain);
    record.m_lines = std::move(read[0].lines);
    for (std::size_t k = 1; k < read.size(); ++k) {
        record.m_lines.insert(record.m_lines.end(), read[k].lines.begin(), read[k].lines.end());
        read[k].lines = {};
    }
    // Indexed in the file's order, so that the later line of a key wins.
    record.m_index.buckets.assign(std::bit_ceil(2 * entries + 2), {});
    std::uint32_t first = 0;
    for (const Part& part : read) {
        record.indexAll(first, part.hashes);
        first += static_cast<std::uint32_t>(part.hashes.size());
    }
    return record;
}

void SentRecord::indexAll(std::uint32_t first, std::span<const std::uint32_t> hashes) {
    // Indexed once every hash is known: the slot of a line a few ahead is fetched from memory while
    // this one goes in (prefetch), since the slots of 100,000 keys are far apart.
    constexpr std::size_t kAhead = 16;
    const std::size_t mask = m_index.buckets.size() - 1;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        if (i + kAhead < hashes.size()) {
            __builtin_prefetch(&m_index.buckets[hashes[i + kAhead] & mask]);
        }
        index(first + static_cast<std::uint32_t>(i), hashes[i]);
    }
}

// --- The file.

std::optional<fs::path> sentRecordPath(const fs::path& settingsFolder, std::u16string_view callSign) {
    if (callSign.empty()) {
        return std::nullopt;
    }
    std::string utf8;
    appendText(utf8, callSign, true);
    // appendText escaped the characters below; the file name takes their own bytes.
    std::string bytes;
    bytes.reserve(callSign.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\\') {
            const char e = utf8[++i];
            bytes += e == 't' ? '\t' : e == 'r' ? '\r' : e == 'n' ? '\n' : '\\';
        } else {
            bytes += utf8[i];
        }
    }
    std::string name = "sent-";
    constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) {
            name += static_cast<char>(b);
        } else {
            name += '_';
            name += kHex[b >> 4];
            name += kHex[b & 0xF];
        }
    }
    name += ".txt";
    return settingsFolder / fs::path(name);
}

namespace {

// What reading a record's file gave: the record (an empty one for a missing file), or the reason it
// cannot be read. Nothing on disk is changed but what a killed save left.
struct RecordRead {
    std::optional<SentRecord> record;
    std::u16string reason;
};

RecordRead readRecord(const fs::path& file) {
    // What a save killed half-way left beside the file is of no use to anyone.
    (void)platform::removeLeftoverTemporaries(file);
    std::string bytes;
    if (const auto read = platform::readWholeFile(file, bytes, kMaxFileBytes); !read) {
        if (read.reason() == std::errc::no_such_file_or_directory) {
            return {SentRecord{}, {}};
        }
        return {std::nullopt, read.reason() == std::errc::file_too_large ? u"ファイルが大きすぎます" : read.message()};
    }
    auto record = SentRecord::fromText(std::move(bytes));
    if (!record) {
        return {std::nullopt, record.message()};
    }
    return {std::move(*record), {}};
}

// The loaded record of what was read; a file that could not be read is set aside first.
Result<LoadedRecord> takeIn(const fs::path& file, RecordRead read, std::chrono::system_clock::time_point now) {
    if (read.record) {
        return LoadedRecord{*std::move(read.record), {}};
    }
    const std::u16string& reason = read.reason;
    // Kept aside under a name of its own, never overwritten: the user may want what it holds.
    const std::string stem = "." + stampText(now);
    fs::path aside;
    std::error_code ec;
    for (int n = 1;; ++n) {
        aside = file;
        aside += stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".unreadable";
        if (!fs::exists(aside, ec) || ec) {
            break;
        }
    }
    if (!ec) {
        fs::rename(file, aside, ec);
    }
    if (ec) {
        return Failure{recordName(file) + u" を読み込めません（" + reason + u"）。別の名前で残すこともできないため（" +
                       platform::systemReason(ec) + u"）、送信記録を使えません。"};
    }
    return LoadedRecord{SentRecord{}, recordName(file) + u" を読み込めません（" + reason + u"）。" +
                                          platform::textFromPath(aside) + u" として残し、新しい送信記録を始めます。"};
}

} // namespace

Result<LoadedRecord> loadSentRecord(const fs::path& file, std::chrono::system_clock::time_point now) {
    return takeIn(file, readRecord(file), now);
}

struct SentRecordLoad::Pending {
    std::future<RecordRead> read;
};

SentRecordLoad::SentRecordLoad(fs::path file) : m_file(std::move(file)), m_pending(std::make_unique<Pending>()) {
    try {
        m_pending->read = std::async(std::launch::async, readRecord, m_file);
    } catch (const std::system_error&) {
        // No thread to be had: finish() reads the file itself.
    }
}

SentRecordLoad::~SentRecordLoad() = default; // the future's end waits for the thread

Result<LoadedRecord> SentRecordLoad::finish(std::chrono::system_clock::time_point now) {
    RecordRead read = m_pending->read.valid() ? m_pending->read.get() : readRecord(m_file);
    return takeIn(m_file, std::move(read), now);
}

Result<void> saveSentRecord(const fs::path& file, const SentRecord& record) {
    if (const auto saved = platform::replaceFile(file, record.text()); !saved) {
        return Failure{recordName(file) + u" を保存できません: " + saved.message(), saved.reason()};
    }
    return {};
}

// --- What a reply proves.

namespace {

std::u16string digitsOf(std::u16string_view text) {
    std::u16string digits;
    for (const char16_t c : text) {
        if (c >= u'0' && c <= u'9') {
            digits += c;
        }
    }
    return digits;
}

bool names(const ReplyQso& line, const QsoKey& key) {
    return equalIgnoringCase(line.call, key.call) && digitsOf(line.date) == key.date &&
           equalIgnoringCase(line.band, key.band) && sameMode(line.mode, key.mode);
}

// Sets of the page's QSOs that the reply's lines cannot tell apart (union-find).
struct Groups {
    explicit Groups(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), std::size_t{0}); }
    std::size_t root(std::size_t i) {
        while (parent[i] != i) {
            i = parent[i] = parent[parent[i]];
        }
        return i;
    }
    void join(std::size_t a, std::size_t b) { parent[root(a)] = root(b); }
    std::vector<std::size_t> parent;
};

// Which QSO of the page each duplicate and each refusal line names first (lines that name QSOs
// the reply cannot tell apart join those QSOs' group); nullopt when a line names none of them.
struct LineMatches {
    std::vector<std::size_t> duplicateOf, refusalOf;
};
std::optional<LineMatches> matchLines(std::span<const SentQso> page, const ReplyFacts& reply, Groups& groups) {
    // The page's QSOs by call sign and date, the part of the key every line gives.
    std::unordered_map<std::u16string, std::vector<std::size_t>> byCallAndDate;
    for (std::size_t i = 0; i < page.size(); ++i) {
        byCallAndDate[capitals(page[i].key.call) + u'\t' + page[i].key.date].push_back(i);
    }
    const auto firstNamed = [&](const ReplyQso& line) -> std::optional<std::size_t> {
        const auto found = byCallAndDate.find(capitals(line.call) + u'\t' + digitsOf(line.date));
        if (found == byCallAndDate.end()) {
            return std::nullopt;
        }
        std::optional<std::size_t> first;
        for (const std::size_t i : found->second) {
            if (names(line, page[i].key)) {
                if (first) {
                    groups.join(i, *first);
                } else {
                    first = i;
                }
            }
        }
        return first;
    };
    LineMatches matches;
    for (const auto& [lines, into] :
         {std::pair{&reply.duplicates, &matches.duplicateOf}, {&reply.refusals, &matches.refusalOf}}) {
        for (const ReplyQso& line : *lines) {
            const auto first = firstNamed(line);
            if (!first) {
                return std::nullopt;
            }
            into->push_back(*first);
        }
    }
    return matches;
}

// A group of QSOs the reply cannot tell apart: its size, its duplicate lines, and its refusals'
// reasons.
struct Group {
    std::size_t size = 0;
    std::size_t duplicates = 0;
    std::vector<const std::u16string*> reasons;
};
using GroupsByRoot = std::unordered_map<std::size_t, Group>;

// The groups by root; nullopt when a group's QSOs would not share one fate, for then the lines do
// not say which QSO had which.
std::optional<GroupsByRoot> groupFates(std::size_t qsos, const ReplyFacts& reply, const LineMatches& matches,
                                       Groups& groups) {
    GroupsByRoot byRoot;
    for (std::size_t i = 0; i < qsos; ++i) {
        ++byRoot[groups.root(i)].size;
    }
    for (const std::size_t i : matches.duplicateOf) {
        ++byRoot[groups.root(i)].duplicates;
    }
    for (std::size_t k = 0; k < matches.refusalOf.size(); ++k) {
        byRoot[groups.root(matches.refusalOf[k])].reasons.push_back(&reply.refusals[k].reason);
    }
    for (const auto& [root, group] : byRoot) {
        const bool held = group.reasons.empty() && group.duplicates <= group.size;
        const bool allRefused = group.reasons.size() == group.size && group.duplicates == 0;
        if (!held && !allRefused) {
            return std::nullopt;
        }
    }
    return byRoot;
}

// The entry of QSO qso, whose group's fate is group.
SentEntry learnedEntry(const SentQso& qso, const Group& group, std::u16string_view recorded) {
    SentEntry entry{qso.key, std::u16string(recorded), HeldAs::Added, {}, {}};
    if (!group.reasons.empty()) {
        entry.how = HeldAs::Refused;
        // QSOs that cannot be told apart keep every reason given for any of them.
        for (const std::u16string* reason : group.reasons) {
            if (entry.reason.find(*reason) == std::u16string::npos) {
                entry.reason += entry.reason.empty() ? u"" : u" / ";
                entry.reason += *reason;
            }
        }
        entry.values = qso.values;
    } else if (group.duplicates == group.size) {
        entry.how = HeldAs::AlreadyThere;
    }
    return entry;
}

} // namespace

Learned learnFromReply(std::span<const SentQso> page, const ReplyFacts& reply, std::u16string_view recorded) {
    using Outcome = Learned::Outcome;
    if (!reply.fromService || (!reply.hasResult && !reply.error)) {
        return {Outcome::NotService, {}};
    }
    if (reply.error) {
        return {Outcome::Error, {}};
    }
    const auto sent = static_cast<std::int64_t>(page.size());
    const auto refused = static_cast<std::int64_t>(reply.refusals.size());
    const auto duplicates = static_cast<std::int64_t>(reply.duplicates.size());
    if (reply.received != sent || sent - refused != reply.added + duplicates) {
        return {Outcome::CountsDiffer, {}};
    }
    Groups groups(page.size());
    const auto matches = matchLines(page, reply, groups);
    const auto byRoot = matches ? groupFates(page.size(), reply, *matches, groups) : std::nullopt;
    if (!byRoot) {
        return {Outcome::Unmatched, {}};
    }
    Learned learned{Outcome::Recorded, {}};
    learned.entries.reserve(page.size());
    for (std::size_t i = 0; i < page.size(); ++i) {
        learned.entries.push_back(learnedEntry(page[i], byRoot->at(groups.root(i)), recorded));
    }
    return learned;
}

} // namespace convert
