// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/sent_record.h"

#include "service/adif_tables.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <numeric>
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
    return text.size() == count && std::ranges::all_of(text, [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

bool isDigits(std::string_view text, std::size_t count) {
    return text.size() == count && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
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

// Appends text as UTF-8, escaped; with upper, ASCII letters in capitals. A lone surrogate, which no
// value sent can hold, becomes U+FFFD. The room for the longest form (3 bytes a code unit) is made
// first and written through a pointer, then cut to what was written.
void appendText(std::string& out, std::u16string_view text, bool upper = false) {
    const std::size_t before = out.size();
    out.resize(before + 3 * text.size());
    char* p = out.data() + before;
    for (std::size_t i = 0; i < text.size(); ++i) {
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
    out.resize(static_cast<std::size_t>(p - out.data()));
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

// Whether a field of a line read from a file is well-formed UTF-8 with only our escapes. With
// upper, ASCII letters are put in capitals in place (a user may have typed a call sign in small
// letters), which leaves every length as it is.
bool checkField(std::string_view text, char* field, bool upper) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\\') {
            if (i + 1 == text.size() || std::string_view("\\trn").find(text[i + 1]) == std::string_view::npos) {
                return false;
            }
            i += 2;
        } else if (b < 0x80) {
            if (upper && b >= 'a' && b <= 'z') {
                field[i] = static_cast<char>(b - 'a' + 'A');
            }
            ++i;
        } else {
            const std::size_t n = utf8Sequence(text, i);
            if (n == 0) {
                return false;
            }
            i += n;
        }
    }
    return true;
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

// The band a file names, whatever the case of its letters, as the table writes it.
std::optional<std::u16string_view> bandWritten(std::string_view written) {
    for (const AdifBand& band : adifBands()) {
        if (band.name.size() == written.size() &&
            std::equal(written.begin(), written.end(), band.name.begin(), [](char w, char16_t b) {
                return (w >= 'A' && w <= 'Z' ? w - 'A' + 'a' : w) == static_cast<int>(b);
            })) {
            return band.name;
        }
    }
    return std::nullopt;
}

void appendKey(std::string& out, const QsoKey& key) {
    out.reserve(out.size() + 3 * (key.call.size() + key.mode.size()) + 24);
    appendText(out, key.call, true);
    out += '\t';
    appendText(out, key.date);
    out += '\t';
    appendText(out, key.time);
    out += '\t';
    appendText(out, key.band);
    out += '\t';
    appendText(out, key.mode, true);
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

// Whether a line of the file is an entry of this version; with the key's letters put in capitals
// and its band written as the table writes it, in place.
bool checkLine(char* begin, std::size_t length, std::vector<std::string_view>& fields) {
    const std::string_view line(begin, length);
    splitFields(line, fields);
    if (fields.size() < 7) {
        return false;
    }
    const auto how = std::ranges::find(kHowWords, fields[6]);
    if (how == std::end(kHowWords) || (how == &kHowWords[2] ? fields.size() < 8 : fields.size() != 7)) {
        return false;
    }
    if (!isDigits(fields[1], 8) || !isDigits(fields[2], 4) || !isDigits(fields[5], 8)) {
        return false;
    }
    if (!fields[3].empty()) {
        const auto band = bandWritten(fields[3]);
        if (!band) {
            return false;
        }
        std::copy(band->begin(), band->end(), begin + (fields[3].data() - line.data()));
    }
    // The digits, the band and the word are checked above; the texts are the call sign, the mode,
    // the reason and the values.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const bool upper = i == 0 || i == 4;
        if ((upper || i >= 7) && !checkField(fields[i], begin + (fields[i].data() - line.data()), upper)) {
            return false;
        }
        if (i >= 8 && fields[i].find('=') == 0) {
            return false;
        }
        if (i >= 8 && fields[i].find('=') == std::string_view::npos) {
            return false;
        }
    }
    return true;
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

// --- The record in memory.

SentRecord::SentRecord() {
    m_index.buckets.assign(64, {});
}

std::uint32_t SentRecord::hashOf(std::string_view key) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
}

std::optional<std::uint32_t> SentRecord::lineOf(std::string_view key) const {
    const std::uint32_t hash = hashOf(key);
    const std::size_t mask = m_index.buckets.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& held = m_index.buckets[slot];
        if (held.line == 0) {
            return std::nullopt;
        }
        if (held.hash == hash && keyText(m_lines[held.line - 1]) == key) {
            return held.line - 1;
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
            if (held.line != 0) {
                std::size_t slot = held.hash & mask;
                while (m_index.buckets[slot].line != 0) {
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
        if (held.line == 0) {
            held = {line + 1, hash};
            ++m_index.count;
            return;
        }
        if (held.hash == hash && keyText(m_lines[held.line - 1]) == key) {
            m_lines[held.line - 1].live = false;
            held.line = line + 1;
            return;
        }
    }
}

SentRecord::Status SentRecord::status(const QsoKey& key, const SentValues& values) const {
    std::string keyBytes;
    return status(key, values, keyBytes);
}

SentRecord::Status SentRecord::status(const QsoKey& key, const SentValues& values, std::string& keyBytes) const {
    keyBytes.clear();
    appendKey(keyBytes, key);
    const auto line = lineOf(keyBytes);
    if (!line) {
        return Status::New;
    }
    // key, tab, the recorded date, tab, the word
    const std::string_view rest = lineText(m_lines[*line]).substr(keyBytes.size() + 10);
    if (!rest.starts_with(kHowWords[2])) {
        return Status::Held;
    }
    const std::size_t reasonEnd = rest.find('\t', kHowWords[2].size() + 1);
    const std::string_view sent = reasonEnd == std::string_view::npos ? std::string_view() : rest.substr(reasonEnd);
    return sent == valuesText(values) ? Status::RefusedAsSent : Status::RefusedChanged;
}

std::optional<SentEntry> SentRecord::find(const QsoKey& key) const {
    std::string keyBytes;
    appendKey(keyBytes, key);
    const auto line = lineOf(keyBytes);
    if (!line) {
        return std::nullopt;
    }
    return entryOf(lineText(m_lines[*line]));
}

bool SentRecord::put(const SentEntry& entry) {
    std::string line = entryLine(entry);
    // An entry the next load would refuse would cost the whole record then.
    std::vector<std::string_view> fields;
    if (!checkLine(line.data(), line.size(), fields)) {
        return false;
    }
    std::string keyBytes;
    appendKey(keyBytes, entry.key);
    m_lines.push_back({static_cast<std::uint32_t>(m_text.size()), static_cast<std::uint32_t>(keyBytes.size()),
                       static_cast<std::uint32_t>(line.size())});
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
    std::string out;
    out.reserve(kHeader.size() + kColumns.size() + m_text.size());
    out += kHeader;
    out += kColumns;
    // Fast path: with no line replaced, the lines are the text as it stands.
    if (size() == m_lines.size()) {
        out += m_text;
        return out;
    }
    for (const Line& line : m_lines) {
        if (line.live) {
            out.append(m_text, line.offset, line.length + 1);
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

} // namespace

Result<SentRecord> SentRecord::fromText(std::string text) {
    if (text.size() > kMaxFileBytes) {
        return Failure{u"ファイルが大きすぎます"};
    }
    const std::size_t header = text.find('\n');
    if (auto refused = headerRefusal(std::string_view(text).substr(0, header))) {
        return *std::move(refused);
    }
    SentRecord record;
    // The lines are copied one after the other into the record's text, without the header, the
    // comments and CRs; the room for all of them is made at once, so nothing grows while read.
    const std::string_view all(text);
    const auto lines = static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1;
    record.m_text.resize(all.size() + 1);
    std::size_t used = 0;
    record.m_lines.reserve(lines);
    record.m_index.buckets.resize(std::bit_ceil(2 * lines + 2));
    std::vector<std::uint32_t> hashes;
    hashes.reserve(lines);
    std::vector<std::string_view> fields;
    std::size_t number = 2;
    for (std::size_t start = header == std::string::npos ? all.size() : header + 1; start < all.size(); ++number) {
        std::size_t end = std::min(all.find('\n', start), all.size());
        std::string_view line = all.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto offset = static_cast<std::uint32_t>(used);
        std::memcpy(record.m_text.data() + used, line.data(), line.size());
        used += line.size();
        record.m_text[used++] = '\n';
        if (!checkLine(record.m_text.data() + offset, line.size(), fields)) {
            return Failure{lineNumberText(number) + u"が送信記録の形式ではありません"};
        }
        const auto keyLength = static_cast<std::uint32_t>(fields[kKeyFields - 1].end() - fields[0].begin());
        record.m_lines.push_back({offset, keyLength, static_cast<std::uint32_t>(line.size())});
        hashes.push_back(hashOf(record.keyText(record.m_lines.back())));
    }
    record.m_text.resize(used);
    record.indexAll(hashes);
    return record;
}

void SentRecord::indexAll(std::span<const std::uint32_t> hashes) {
    // Indexed once every hash is known: the slot of a line a few ahead is fetched from memory while
    // this one goes in (prefetch), since the slots of 100,000 keys are far apart.
    constexpr std::size_t kAhead = 16;
    const std::size_t mask = m_index.buckets.size() - 1;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        if (i + kAhead < hashes.size()) {
            __builtin_prefetch(&m_index.buckets[hashes[i + kAhead] & mask]);
        }
        index(static_cast<std::uint32_t>(i), hashes[i]);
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

Result<LoadedRecord> loadSentRecord(const fs::path& file, std::chrono::system_clock::time_point now) {
    // What a save killed half-way left beside the file is of no use to anyone.
    (void)platform::removeLeftoverTemporaries(file);
    std::string bytes;
    std::u16string reason;
    if (const auto read = platform::readWholeFile(file, bytes, kMaxFileBytes); !read) {
        if (read.reason() == std::errc::no_such_file_or_directory) {
            return LoadedRecord{};
        }
        reason = read.reason() == std::errc::file_too_large ? u"ファイルが大きすぎます" : read.message();
    } else {
        auto record = SentRecord::fromText(std::move(bytes));
        if (record) {
            return LoadedRecord{std::move(*record), {}};
        }
        reason = record.message();
    }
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
