// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/log_table.h"

#include "convert/text_util.h"
#include "platform/codepage.h"
#include "platform/files.h"

#include <charconv>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <filesystem>
#include <utility>
#include <algorithm>

namespace convert {

struct LogTable::Storage {
    // The decoded file that the records' values point into; quoted items with doubled quotation
    // marks are unescaped in place, since that only ever shortens them. Held by the table through
    // a pointer, so the characters stay put when the table is moved. Room for one code unit a byte
    // of the file, made without being filled first: decoding writes every unit that is read.
    std::unique_ptr<char16_t[]> text;
    std::size_t size = 0;
};

namespace {

constexpr std::u16string_view kNotFound = u"が見つかりません";

// An export of 2000 QSOs is a few hundred kilobytes; a file beyond this is no export. The limit also
// keeps every offset into the decoded store within the 32 bits an item holds.
constexpr std::size_t kMaxExportMiB = 64;
constexpr std::size_t kMaxExportBytes = kMaxExportMiB * 1024 * 1024;

constexpr std::size_t kMaxItems = static_cast<std::size_t>(kLogCapacity) * kLogColumns;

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
    while (pos + kUnitBlock <= text.size() && !anyInBlock(text.data() + pos, isQuote)) {
        pos += kUnitBlock;
    }
    return text.find(u'"', pos);
}

// Reads the quoted item that opens at text[pos] (RFC 4180: a doubled quotation mark inside is
// one mark; commas and line ends inside belong to the text). Leaves pos after the closing mark, or
// returns false when the item never closes. An item with doubled marks is unescaped in place; the
// characters it no longer needs become blanks, so that counting line ends before a later place
// still counts the file's own.
bool readQuoted(char16_t* text, std::size_t n, std::size_t& pos, std::size_t& begin, std::size_t& length) {
    const std::u16string_view all(text, n);
    const std::size_t first = ++pos;
    std::size_t out = first; // where the next unescaped character goes
    for (;;) {
        const std::size_t q = findQuote(all, pos);
        if (q == std::u16string::npos) {
            return false;
        }
        if (out != pos) {
            std::copy(text + pos, text + q, text + out);
        }
        out += q - pos;
        if (q + 1 < n && text[q + 1] == u'"') {
            text[out++] = u'"';
            pos = q + 2;
            continue;
        }
        std::fill(text + out, text + q, u' ');
        begin = first;
        length = out - first;
        pos = q + 1;
        return true;
    }
}

// What splitting an export found.
struct Split {
    std::size_t items = 0; // items stored, at most kMaxItems
    std::size_t qsos = 0;  // records up to the last that holds a value
    bool complete = true;  // whether that record has all its items
};

// Where the items go: one after another into the columns of the records, and nowhere once the
// table is full (where only an empty item may still come).
class ItemSlots {
public:
    explicit ItemSlots(std::array<LogRec, kLogCapacity>& records) : m_records(records) {}

    bool full() const { return m_slot == nullptr; }
    // Stores value in the next slot; the table must not be full.
    void put(const LogValue& value) {
        *m_slot = value;
        if (++m_slot == m_end) {
            next();
        }
    }
    void putValue(const LogValue& value) {
        m_lastWithValue = m_record;
        put(value);
    }
    Split split() const {
        Split s;
        s.items =
            full() ? kMaxItems : m_record * kLogColumns + static_cast<std::size_t>(m_slot - m_records[m_record].data());
        s.qsos = m_lastWithValue == kNone ? 0 : m_lastWithValue + 1;
        s.complete = s.qsos * kLogColumns <= s.items;
        return s;
    }

private:
    void next() {
        if (++m_record < m_records.size()) {
            m_slot = m_records[m_record].data();
            m_end = m_slot + kLogColumns;
        } else {
            m_slot = m_end = nullptr;
        }
    }
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::array<LogRec, kLogCapacity>& m_records;
    std::size_t m_record = 0;
    LogValue* m_slot = m_records[0].data();
    LogValue* m_end = m_slot + kLogColumns;
    std::size_t m_lastWithValue = kNone; // the record of the last item that holds a value
};

// Splits the decoded export into items, stored one after another into the columns of records.
// Returns false with the user's message for a quoted item that never closes or a file that holds
// more QSOs than the table.
bool splitItems(char16_t* const chars, const std::size_t n, std::array<LogRec, kLogCapacity>& records, Split& split,
                const std::u16string& path, std::u16string& message) {
    ItemSlots slots(records);
    auto tooMany = [&] {
        message = path + u"には" + decimalText(kLogCapacity) + u"件を超えるQSOがあります。一度に変換できるのは" +
                  decimalText(kLogCapacity) + u"件までです。ファイルは読み込んでいません。";
        split = slots.split();
        return false;
    };
    std::size_t pos = 0;
    while (pos < n) {
        // Most items of an export are empty: a comma straight away. Empty items beyond the table are
        // let go: only a value there is too many.
        if (chars[pos] == u',') {
            ++pos;
            if (!slots.full()) {
                slots.put(LogValue());
            }
            continue;
        }
        LogValue value;
        if (chars[pos] == u'"') {
            const std::size_t open = pos;
            std::size_t begin = 0;
            std::size_t length = 0;
            if (!readQuoted(chars, n, pos, begin, length)) {
                message = path + u"の" +
                          decimalText(static_cast<std::int64_t>(lineAt(std::u16string_view(chars, n), open))) +
                          u"行目で始まる引用符（\"）が閉じられていません。";
                split = slots.split();
                return false;
            }
            value = LogValue::text(std::u16string_view(chars + begin, length));
            // Anything between the closing mark and the separator is ignored.
            while (pos < n && !isSeparator(chars[pos])) {
                ++pos;
            }
        } else {
            const std::size_t begin = pos;
            while (pos < n && !isSeparator(chars[pos])) {
                ++pos;
            }
            value = LogValue::unquoted(std::u16string_view(chars + begin, pos - begin));
        }
        // The separator goes with its item: a comma, CR LF, or a lone CR or LF.
        if (pos < n) {
            if (chars[pos] == u'\r' && pos + 1 < n && chars[pos + 1] == u'\n') {
                ++pos;
            }
            ++pos;
        }
        if (value.isEmpty()) {
            if (!slots.full()) {
                slots.put(value);
            }
        } else if (slots.full()) {
            return tooMany();
        } else {
            slots.putValue(value);
        }
    }
    // A comma always opens another item, also as the file's very last character.
    if (n > 0 && chars[n - 1] == u',' && !slots.full()) {
        slots.put(LogValue());
    }
    split = slots.split();
    return true;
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
    if (text.size() - sign <= 9 && text.find(u'.') == std::u16string_view::npos) {
        std::int32_t whole = 0;
        for (std::size_t i = sign; i < text.size(); ++i) {
            whole = whole * 10 + (text[i] - u'0');
        }
        return negative ? -static_cast<double>(whole) : static_cast<double>(whole);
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

// Zero bytes are an empty value: no pointer (all bits zero, on every system Ortolan is built for),
// no size, Kind::Empty, not unquoted. A value has no constructor that would have to run for it to
// exist, so records that calloc zeroed are records of empty values.
static_assert(std::is_trivially_copyable_v<LogValue> && std::is_trivially_destructible_v<LogValue> &&
              static_cast<int>(LogValue::Kind::Empty) == 0);

void FreeLogRecords::operator()(std::array<LogRec, kLogCapacity>* records) const noexcept {
    std::free(records);
}

LogRecords makeEmptyLogRecords() {
    void* room = std::calloc(1, sizeof(std::array<LogRec, kLogCapacity>));
    if (room == nullptr) {
        throw std::bad_alloc();
    }
    return LogRecords(static_cast<std::array<LogRec, kLogCapacity>*>(room));
}

LogTable::LogTable() : LogTbl(makeEmptyLogRecords()), m_storage(std::make_unique<Storage>()) {}
LogTable::~LogTable() = default;
// A table moved from holds no records, so nothing reads through its missing storage.
LogTable::LogTable(LogTable&& other) noexcept
    : LogTbl(std::move(other.LogTbl)), lngCount(std::exchange(other.lngCount, 0)),
      m_storage(std::move(other.m_storage)), m_spare(std::move(other.m_spare)),
      m_spareRows(std::exchange(other.m_spareRows, 0)) {}
LogTable& LogTable::operator=(LogTable&& other) noexcept {
    LogTbl = std::move(other.LogTbl);
    lngCount = std::exchange(other.lngCount, 0);
    m_storage = std::move(other.m_storage);
    m_spare = std::move(other.m_spare);
    m_spareRows = std::exchange(other.m_spareRows, 0);
    return *this;
}

platform::Result<void> log_read(LogTable& table, const std::u16string& strInFile) {
    const auto path = platform::pathFromText(strInFile);
    std::error_code ec;
    if (!path || strInFile.empty() || !std::filesystem::is_regular_file(*path, ec)) {
        return platform::Failure{strInFile + std::u16string(kNotFound)};
    }

    // A table that was moved from gets its records back rather than failing.
    if (!table.LogTbl) {
        table.LogTbl = makeEmptyLogRecords();
        table.lngCount = 0;
    }
    // Everything a read needs lives here until it ends: a refused file leaves the table exactly as
    // it was and gives all of it back, and a sound one keeps only the decoded text its values use.
    auto next = std::make_unique<LogTable::Storage>();
    {
        std::string bytes;
        if (const auto read = platform::readWholeFile(*path, bytes, kMaxExportBytes); !read) {
            if (read.reason() == std::errc::file_too_large) {
                return nothingWritten(strInFile + u"を読み込めません（ファイルが" +
                                      decimalText(static_cast<std::int64_t>(kMaxExportMiB)) + u"MiBを超えています）。");
            }
            return nothingWritten(strInFile + u"を読み込めません（" + read.message() + u"）。");
        }
        next->text = std::make_unique_for_overwrite<char16_t[]>(bytes.size()); // never more units than bytes
        const auto decoded = platform::readWindows31J(bytes, next->text.get());
        if (!decoded) {
            const auto line = lineAt(std::string_view(bytes), decoded.failure().position);
            return nothingWritten(strInFile + u"の" + decimalText(static_cast<std::int64_t>(line)) +
                                  u"行目にWindows-31J（シフトJIS）の文字ではないバイトがあります。");
        }
        next->size = *decoded;
    }

    // With no records to keep, the records are split straight into the table, and a refused file
    // empties again what it filled. Else they are split into the spare table, which takes the place
    // of the records in use only when the whole file is sound.
    const bool direct = table.lngCount == 0; // every record of the table is empty
    if (!direct && !table.m_spare) {
        table.m_spare = makeEmptyLogRecords();
    }
    auto& records = direct ? *table.LogTbl : *table.m_spare;
    Split split;
    std::u16string message;
    const bool sound = splitItems(next->text.get(), next->size, records, split, strInFile, message);
    const std::size_t filled = (split.items + kLogColumns - 1) / kLogColumns;
    // Empty items after the last value (blank lines at the end of the file) make no QSO; a QSO
    // that holds a value but ends before its 35th item is a damaged file, not a QSO to guess at.
    if (sound && !split.complete) {
        message = strInFile + u"の" + decimalText(static_cast<std::int64_t>(split.qsos)) +
                  u"件目のQSOが途中で終わっています（" + decimalText(kLogColumns) + u"項目に足りません）。";
    }
    if (!sound || !split.complete) {
        if (direct) {
            std::for_each(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(filled),
                          [](LogRec& rec) { rec.fill(LogValue()); });
        } else {
            table.m_spareRows = std::max(table.m_spareRows, filled);
        }
        return nothingWritten(std::move(message));
    }

    // Records beyond the new count are never used; emptied, they point into no text that is gone.
    // Those that the read filled beyond the count hold empty items only.
    if (!direct) {
        for (std::size_t r = split.qsos; r < std::max(table.m_spareRows, filled); ++r) {
            records[r].fill(LogValue());
        }
        std::swap(table.LogTbl, table.m_spare);
        table.m_spareRows = static_cast<std::size_t>(table.lngCount);
    }
    table.lngCount = static_cast<std::int32_t>(split.qsos);
    table.m_storage = std::move(next); // and the text of the read before goes
    return {};
}

} // namespace convert
