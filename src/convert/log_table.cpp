// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/log_table.h"

#include "convert/text_util.h"
#include "platform/blocks.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace convert {

// The decoded export that the records' values point into; quoted items with doubled quotation
// marks are unescaped in place, since that only ever shortens them. Held through a pointer, so
// the characters stay put when the table is moved. One code unit a byte of the file, made without
// being filled first: decoding writes every unit that is read.
struct LogTable::Text {
    std::unique_ptr<char16_t[]> units;
    std::size_t size = 0;
};

namespace {

constexpr std::u16string_view kNotFound = u"が見つかりません";

// An export of 2000 QSOs is a few hundred kilobytes; a file beyond this is no export. The limit also
// keeps every offset into the decoded text within the 32 bits a value holds.
constexpr std::size_t kMaxExportMiB = 64;
constexpr std::size_t kMaxExportBytes = kMaxExportMiB * 1024 * 1024;

// The most QSOs one read takes: a file with more is refused whole.
constexpr std::size_t kMostQsos = 2000;

// The 1-based line of offset in text; CR LF, a lone CR and a lone LF each end a line. In
// Windows-31J bytes neither CR nor LF can be the trail of a double-byte character, so this counts
// the file's bytes and its decoded text alike.
template <typename Char> std::size_t lineAt(std::basic_string_view<Char> text, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == Char('\n') || (text[i] == Char('\r') && (i + 1 >= text.size() || text[i + 1] != Char('\n')))) {
            ++line;
        }
    }
    return line;
}

// Most characters of an export lie above the comma, so one comparison settles them.
constexpr bool isSeparator(char16_t c) {
    return c <= u',' && (c == u',' || c == u'\r' || c == u'\n');
}

// The place of the first quotation mark in text at or after pos, or npos. A quoted item (a QSL
// message, mostly) is the longest of a record, and most of its blocks hold no mark.
std::size_t findQuote(std::u16string_view text, std::size_t pos) {
    const auto isQuote = [](char16_t c) { return c == u'"'; };
    constexpr std::size_t kBlock = platform::kBlockUnits<char16_t>;
    while (pos + kBlock <= text.size() && !platform::anyInBlock(text.data() + pos, isQuote)) {
        pos += kBlock;
    }
    return text.find(u'"', pos);
}

// Whether the quotation mark at text[q] closes its item: it is followed by a separator or by the
// end of the file. Some exporters write a value's own marks as they are ("R&R "FB" GL"); a mark
// followed by anything else is then part of the value.
bool closesItem(const char16_t* text, std::size_t n, std::size_t q) {
    return q + 1 >= n || isSeparator(text[q + 1]);
}

// Where the quoted item that opens at text[open] ends: its closing mark, or npos when it never
// closes. A doubled mark is one mark of the text; a single mark that does not close the item is
// kept as text when a closing mark follows, and otherwise (a mark with stray characters after it
// before the separator) ends the item, the characters up to the separator let go.
std::size_t closingQuote(std::u16string_view text, std::size_t open) {
    std::size_t firstSingle = std::u16string_view::npos;
    for (std::size_t pos = open + 1;;) {
        const std::size_t q = findQuote(text, pos);
        if (q == std::u16string_view::npos) {
            return firstSingle;
        }
        if (q + 1 < text.size() && text[q + 1] == u'"') {
            pos = q + 2;
            continue;
        }
        if (closesItem(text.data(), text.size(), q)) {
            return q;
        }
        firstSingle = std::min(firstSingle, q);
        pos = q + 1;
    }
}

// Reads the quoted item that opens at text[pos] (RFC 4180: a doubled quotation mark inside is
// one mark; commas and line ends inside belong to the text). Leaves pos after the closing mark, or
// returns false when the item never closes. An item with doubled marks is unescaped in place; the
// characters it no longer needs become blanks, so that counting line ends before a later place
// still counts the file's own.
bool readQuoted(char16_t* text, std::size_t n, std::size_t& pos, std::size_t& begin, std::size_t& length) {
    const std::u16string_view all(text, n);
    const std::size_t close = closingQuote(all, pos);
    if (close == std::u16string_view::npos) {
        return false;
    }
    const std::size_t first = ++pos;
    std::size_t out = first; // where the next unescaped character goes
    for (;;) {
        const std::size_t q = findQuote(all, pos);
        if (out != pos) {
            std::copy(text + pos, text + q, text + out);
        }
        out += q - pos;
        if (q == close) {
            std::fill(text + out, text + q, u' ');
            begin = first;
            length = out - first;
            pos = q + 1;
            return true;
        }
        // A doubled mark is one; a single one before the closing mark is the value's own.
        text[out++] = u'"';
        pos = q + 1 + (text[q + 1] == u'"' ? 1 : 0);
    }
}

// Zero bytes are an empty value: no pointer (all bits zero, on every system Ortolan is built for),
// no size, Kind::Empty, not unquoted. A value has no constructor that has to run for it to exist,
// so the records live in memory from malloc and realloc, which grows them without copying where it
// can; every slot a read uses is written by it.
static_assert(std::is_trivially_copyable_v<LogValue> && std::is_trivially_destructible_v<LogValue> &&
              static_cast<int>(LogValue::Kind::Empty) == 0);

// Where the items go: one after another into the columns of the records, which grow as the file
// needs them up to kMostQsos, and nowhere once that many are full (where only an empty item may
// still come).
class RecordBuilder {
public:
    // expected: how many records to make room for at first.
    explicit RecordBuilder(std::size_t expected) { grow(std::clamp<std::size_t>(expected, 1, kMostQsos)); }

    bool full() const { return m_slot == nullptr; }
    // Stores value in the next slot; the records must not be full.
    void put(const LogValue& value) {
        if (!value.isEmpty()) {
            m_lastWithValue = m_record;
        }
        *m_slot = value;
        if (++m_slot == m_end) {
            nextRecord();
        }
    }
    void putEmpty() {
        *m_slot = LogValue();
        if (++m_slot == m_end) {
            nextRecord();
        }
    }
    // The records up to the last that holds a value; false when that one lacks items.
    bool complete() const { return m_lastWithValue == kNone || m_lastWithValue < m_record; }
    std::size_t qsos() const { return m_lastWithValue == kNone ? 0 : m_lastWithValue + 1; }
    LogTable::Records take() && {
        const std::size_t count = qsos();
        if (count < m_capacity) { // gives back what the file did not need
            shrink(count);
        }
        return {std::move(m_rows), count};
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    void nextRecord() {
        if (++m_record == m_capacity && m_capacity < kMostQsos) {
            grow(std::min(2 * m_capacity, kMostQsos));
        }
        m_slot = m_record < m_capacity ? m_rows[m_record].data() : nullptr;
        m_end = m_slot == nullptr ? nullptr : m_slot + kLogColumns;
    }
    void grow(std::size_t capacity) {
        resize(capacity);
        m_slot = m_rows[m_record].data();
        m_end = m_slot + kLogColumns;
    }
    void shrink(std::size_t capacity) {
        if (capacity > 0) {
            resize(capacity);
        }
    }
    void resize(std::size_t capacity) {
        void* rows = std::realloc(m_rows.get(), capacity * sizeof(LogRec));
        if (rows == nullptr) {
            throw std::bad_alloc();
        }
        (void)m_rows.release();
        m_rows.reset(static_cast<LogRec*>(rows));
        m_capacity = capacity;
    }

    std::unique_ptr<LogRec[], LogTable::FreeRecords> m_rows;
    std::size_t m_capacity = 0;
    std::size_t m_record = 0;
    LogValue* m_slot = nullptr;
    LogValue* m_end = nullptr;
    std::size_t m_lastWithValue = kNone; // the record of the last item that holds a value
};

// Why the export's name is refused before it is read: not there (the message the program has
// always given), or there but no file of data, named by what it is, so that a folder or a pipe
// chosen by mistake is not reported as missing.
std::optional<platform::Failure> notARegularFile(const std::filesystem::path& path, const std::u16string& strInFile) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_type type = fs::status(path, ec).type();
    if (type == fs::file_type::regular) {
        return std::nullopt;
    }
    if (type == fs::file_type::not_found || type == fs::file_type::none) {
        return platform::Failure{strInFile + std::u16string(kNotFound)};
    }
    const std::u16string_view what = type == fs::file_type::directory ? u"フォルダです"
                                     : type == fs::file_type::fifo    ? u"名前付きパイプ（FIFO）です"
                                     : type == fs::file_type::block || type == fs::file_type::character
                                         ? u"デバイスです"
                                     : type == fs::file_type::socket ? u"ソケットです"
                                                                     : u"通常のファイルではありません";
    return nothingWritten(strInFile + u"を読み込めません（" + std::u16string(what) + u"）。");
}

// What a read makes of the file, step by step: its bytes, their text, the text's items in records.
// Each step gives the user's message when the file is refused.

platform::Result<std::string> readExport(const std::filesystem::path& path, const std::u16string& strInFile) {
    std::string bytes;
    if (const auto read = platform::readWholeFile(path, bytes, kMaxExportBytes); !read) {
        if (read.reason() == std::errc::file_too_large) {
            return nothingWritten(strInFile + u"を読み込めません（ファイルが" +
                                  decimalText(static_cast<std::int64_t>(kMaxExportMiB)) + u"MiBを超えています）。");
        }
        return nothingWritten(strInFile + u"を読み込めません（" + read.message() + u"）。");
    }
    return bytes;
}

platform::Result<std::unique_ptr<LogTable::Text>> decodeExport(std::string_view bytes,
                                                               const std::u16string& strInFile) {
    auto text = std::make_unique<LogTable::Text>();
    // Never more units than bytes, and one more after the text: a line end that stops the search
    // for the end of an item without a look at the text's size for each character.
    text->units = std::make_unique_for_overwrite<char16_t[]>(bytes.size() + 1);
    const auto decoded = platform::readWindows31J(bytes, text->units.get());
    if (!decoded) {
        const auto line = lineAt(bytes, decoded.failure().position);
        return nothingWritten(strInFile + u"の" + decimalText(static_cast<std::int64_t>(line)) +
                              u"行目にWindows-31J（シフトJIS）の文字ではないバイトがあります。");
    }
    text->size = *decoded;
    text->units[text->size] = u'\n';
    return text;
}

// The unquoted item that starts at chars[pos], up to the separator, which pos is left at.
LogValue unquotedItem(const char16_t* chars, std::size_t& pos) {
    // Most characters of an item lie above the comma; the line end after the text stops the
    // search at the end.
    const std::size_t begin = pos;
    for (;; ++pos) {
        while (chars[pos] > u',') {
            ++pos;
        }
        if (isSeparator(chars[pos])) {
            break;
        }
    }
    return LogValue::unquoted(std::u16string_view(chars + begin, pos - begin));
}

// Moves pos past the separator that ends an item: a comma, CR LF, or a lone CR or LF.
void skipSeparator(const char16_t* chars, std::size_t n, std::size_t& pos) {
    if (pos < n) {
        if (chars[pos] == u'\r' && pos + 1 < n && chars[pos + 1] == u'\n') {
            ++pos;
        }
        ++pos;
    }
}

platform::Failure tooManyQsos(const std::u16string& strInFile) {
    const auto most = decimalText(static_cast<std::int64_t>(kMostQsos));
    return nothingWritten(strInFile + u"には" + most + u"件を超えるQSOがあります。一度に変換できるのは" + most +
                          u"件までです。ファイルは読み込んでいません。");
}

// Splits the decoded export into items, stored one after another into the columns of records.
// Refuses a quoted item that never closes, more QSOs than one read takes, and a last QSO that
// holds a value but ends before its 35th item (a damaged file, not a QSO to guess at); empty
// items after the last value (blank lines at the end of the file) make no QSO.
platform::Result<LogTable::Records> splitExport(LogTable::Text& text, const std::u16string& strInFile) {
    char16_t* const chars = text.units.get();
    const std::size_t n = text.size;
    // A plausible export line is longer than this, so the records are rarely grown.
    constexpr std::size_t kShortLine = 64;
    RecordBuilder records(n / kShortLine + 1);
    std::size_t pos = 0;
    while (pos < n) {
        // Most items of an export are empty: a comma straight away. Empty items beyond the last
        // record are let go: only a value there is too many.
        if (chars[pos] == u',') {
            ++pos;
            if (!records.full()) {
                records.putEmpty();
            }
            continue;
        }
        LogValue value;
        if (chars[pos] == u'"') {
            const std::size_t open = pos;
            std::size_t begin = 0;
            std::size_t length = 0;
            if (!readQuoted(chars, n, pos, begin, length)) {
                return nothingWritten(
                    strInFile + u"の" +
                    decimalText(static_cast<std::int64_t>(lineAt(std::u16string_view(chars, n), open))) +
                    u"行目で始まる引用符（\"）が閉じられていません。");
            }
            value = LogValue::text(std::u16string_view(chars + begin, length));
            // Stray characters between a closing mark and the separator are let go.
            while (pos < n && !isSeparator(chars[pos])) {
                ++pos;
            }
        } else {
            value = unquotedItem(chars, pos);
        }
        skipSeparator(chars, n, pos);
        if (!records.full()) {
            records.put(value);
        } else if (!value.isEmpty()) {
            return tooManyQsos(strInFile);
        }
    }
    // A comma always opens another item, also as the file's very last character.
    if (n > 0 && chars[n - 1] == u',' && !records.full()) {
        records.put(LogValue());
    }
    if (!records.complete()) {
        return nothingWritten(strInFile + u"の" + decimalText(static_cast<std::int64_t>(records.qsos())) +
                              u"件目のQSOが途中で終わっています（" + decimalText(kLogColumns) +
                              u"項目に足りません）。");
    }
    return std::move(records).take();
}

} // namespace

bool isDecimalNumber(std::u16string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        ++i;
    }
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= u'0' && text[i] <= u'9') {
            digits = true;
        } else if (text[i] == u'.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

std::optional<double> LogValue::asNumber() const {
    if (m_kind == Kind::Empty) {
        return 0.0;
    }
    const std::u16string_view text = asText();
    if (!isDecimalNumber(text)) {
        return std::nullopt;
    }
    // A whole number of a few digits (a report, mostly) is exact in a double as it is read.
    const bool negative = text.front() == u'-';
    const std::size_t sign = negative || text.front() == u'+' ? 1 : 0;
    if (const auto whole = platform::digitsValue(text.substr(sign), 9)) {
        return negative ? -static_cast<double>(*whole) : static_cast<double>(*whole);
    }
    // The text is ASCII now; from_chars takes no leading plus sign.
    const std::size_t skip = text.front() == u'+' ? 1 : 0;
    char small[32];
    std::string large;
    char* first = small;
    if (text.size() - skip > sizeof small) {
        large.resize(text.size() - skip);
        first = large.data();
    }
    char* last = first;
    for (std::size_t i = skip; i < text.size(); ++i) {
        *last++ = static_cast<char>(text[i]);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

void LogTable::FreeRecords::operator()(LogRec* records) const noexcept {
    std::free(records);
}

LogTable::LogTable() = default;
LogTable::~LogTable() = default;
// A table moved from holds no records.
LogTable::LogTable(LogTable&& other) noexcept
    : m_records(std::move(other.m_records)), m_count(std::exchange(other.m_count, 0)), m_text(std::move(other.m_text)) {
}
LogTable& LogTable::operator=(LogTable&& other) noexcept {
    m_records = std::move(other.m_records);
    m_count = std::exchange(other.m_count, 0);
    m_text = std::move(other.m_text);
    return *this;
}

void LogTable::commit(std::unique_ptr<Text> text, Records records) {
    m_records = std::move(records.rows);
    m_count = static_cast<std::int32_t>(records.count);
    m_text = std::move(text); // and the text of the read before goes
}

void LogTable::release() {
    *this = LogTable();
    platform::returnFreedMemory();
}

platform::Result<void> log_read(LogTable& table, const std::u16string& strInFile) {
    const auto path = platform::pathFromText(strInFile);
    if (!path || strInFile.empty()) {
        return platform::Failure{strInFile + std::u16string(kNotFound)};
    }
    if (const auto notAFile = notARegularFile(*path, strInFile)) {
        return *notAFile;
    }
    // Everything a read makes lives here until it ends: a refused file leaves the table exactly as
    // it was and gives all of it back, and a sound one keeps only the text its values use.
    auto text = [&]() -> platform::Result<std::unique_ptr<LogTable::Text>> {
        const auto bytes = readExport(*path, strInFile);
        if (!bytes) {
            return bytes.failure();
        }
        return decodeExport(bytes.value(), strInFile);
    }();
    if (!text) {
        return text.failure();
    }
    auto records = splitExport(*text.value(), strInFile);
    if (!records) {
        return records.failure();
    }
    if (records.value().count == 0) {
        return nothingWritten(strInFile + u"にはQSOがありません。");
    }
    table.commit(std::move(text.value()), std::move(records.value()));
    return {};
}

} // namespace convert
