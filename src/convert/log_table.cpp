// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/log_table.h"

#include "convert/on_threads.h"
#include "convert/text_util.h"
#include "platform/blocks.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace convert {

namespace {

namespace fs = std::filesystem;

constexpr std::u16string_view kNotFound = u"が見つかりません";

// A log of some 400,000 QSOs; a file beyond this is no export. The limit also keeps every offset
// into the decoded text, and every record number, within 32 bits.
constexpr std::size_t kMaxExportMiB = 64;
constexpr std::size_t kMaxExportBytes = kMaxExportMiB * 1024 * 1024;

constexpr std::size_t kPieceBytes = kExportPieceBytes;

// Counts the lines of text that goes by in pieces; CR LF, a lone CR and a lone LF each end a line.
// In Windows-31J bytes neither CR nor LF can be the trail of a double-byte character, so this
// counts the file's bytes and its decoded text alike.
struct LineCount {
    std::size_t line = 1;
    bool afterCr = false;

    template <typename Char> void feed(const Char* text, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (text[i] == Char('\r')) {
                ++line;
            } else if (text[i] == Char('\n') && !afterCr) {
                ++line;
            }
            afterCr = text[i] == Char('\r');
        }
    }
};

std::u16string lineText(std::size_t line) {
    return decimalText(static_cast<std::int64_t>(line));
}

// The refusal of a file that could not be read, or only in part.
platform::Failure readRefusal(const platform::Failure& failure, const std::u16string& strInFile) {
    if (failure.reason == std::errc::file_too_large) {
        return nothingWritten(strInFile + u"を読み込めません（ファイルが" +
                              decimalText(static_cast<std::int64_t>(kMaxExportMiB)) + u"MiBを超えています）。");
    }
    return nothingWritten(strInFile + u"を読み込めません（" + failure.message + u"）。");
}

// The line of the file's byte at offset, from the file read anew: only a refusal names a line,
// and counting lines as the pieces go by would slow every sound read.
std::size_t lineOfByte(const fs::path& path, std::uint64_t offset) {
    LineCount lines;
    auto file = platform::FileReader::open(path, kMaxExportBytes);
    std::vector<char> piece(file ? kPieceBytes : 0);
    for (std::uint64_t done = 0; file && done < offset;) {
        const auto got = file.value().read(piece.data(), std::min<std::uint64_t>(piece.size(), offset - done));
        if (!got || got.value() == 0) {
            break;
        }
        lines.feed(piece.data(), got.value());
        done += got.value();
    }
    return lines.line;
}

// The export is split into items on its bytes, not on its text: a comma, CR, LF and the quotation
// mark lie below 0x40, and in Windows-31J a byte below 0x40 is always a character of its own, never
// the trail of a double-byte one, so the items' bounds in the bytes are exactly those in the text.
// Only the items the table keeps are decoded; the others are checked only where they hold a byte
// that is not ASCII.
constexpr bool isSeparator(char byte) {
    return byte <= ',' && (byte == ',' || byte == '\r' || byte == '\n');
}

constexpr std::size_t kBlock = platform::kBlockBytes;

// A block is looked at from any place of the window up to its line end, so the window keeps a
// block's bytes of room after that line end.
constexpr std::size_t kWindowPad = kBlock;

} // namespace

// What a read reads into: kept by the table from one read to the next, so that a read of an export
// of a few thousand QSOs writes into memory it already has.
struct LogTable::ReadBuffers {
    std::unique_ptr<char[]> bytes;
    std::size_t byteCapacity = 0;
};

namespace {

// The export's bytes, a window at a time: the file read a piece after another, the window keeping
// the bytes from where its reader still needs them. One line end stands after the window's bytes,
// so that a search for the end of an item stops there without a look at the size for each byte.
//
// The bytes of a slice of a long export begin at the file's byte `begin`, just after a line end,
// and, but for the last slice, end at `end`, just after another: what lies beyond is another
// reader's, so the file does not end there (no item is taken as ended by it), and the window's
// reader is stopped when it asks for more.
class ExportBytes {
public:
    ExportBytes(const platform::FileReader& file, LogTable::ReadBuffers& buffers, const fs::path& path,
                const std::u16string& strInFile, std::uint64_t begin = 0, std::optional<std::uint64_t> end = {},
                std::size_t piece = kPieceBytes)
        : m_file(file), m_path(path), m_strInFile(strInFile), m_buffers(buffers), m_end(end), m_piece(piece),
          m_bytesBefore(begin) {
        reserve(m_piece);
        std::fill_n(m_buffers.bytes.get(), 1 + kWindowPad, '\n');
    }

    // Why more() stopped a slice's reader: at the slice's end with every item of it read (the
    // next slice goes on from there), or with an item that runs on beyond it, or the file
    // shorter than when the slices were cut (then the slices tell nothing).
    enum class Stop : std::uint8_t { None, AtEnd, Across };

    const fs::path& path() const { return m_path; }
    const std::u16string& strInFile() const { return m_strInFile; }
    Stop stop() const { return m_stop; }
    const char* bytes() const { return m_buffers.bytes.get(); }
    std::size_t size() const { return m_size; }
    bool atEnd() const { return m_atEnd; }
    // The file's offset of the window's first byte.
    std::uint64_t bytesBefore() const { return m_bytesBefore; }
    // Whether the window had to grow beyond a piece for an item longer than one.
    bool grew() const { return m_buffers.byteCapacity > m_piece + 1 + kWindowPad; }
    // The last byte read so far; 0 when none was.
    char last() const { return m_last; }

    // Lets go of the window's first keep bytes and reads the next piece of the file after the
    // rest. The failure is the user's message.
    platform::Result<void> more(std::size_t keep);

private:
    void reserve(std::size_t bytes);

    const platform::FileReader& m_file;
    const fs::path& m_path;
    const std::u16string& m_strInFile;
    LogTable::ReadBuffers& m_buffers;
    std::optional<std::uint64_t> m_end;
    std::size_t m_piece; // bytes read at a time
    Stop m_stop = Stop::None;
    bool m_shorter = false; // a slice's bytes ended before its end
    std::uint64_t m_bytesBefore = 0;
    std::size_t m_size = 0; // of the window, in m_buffers.bytes
    bool m_atEnd = false;
    char m_last = 0;
};

// Room for bytes of the window and the line end and block after them, keeping the window's bytes;
// made without being filled first, since every byte is written before it is read.
void ExportBytes::reserve(std::size_t bytes) {
    const std::size_t need = bytes + 1 + kWindowPad;
    if (need <= m_buffers.byteCapacity) {
        return;
    }
    const std::size_t grown = std::max(need, 2 * m_buffers.byteCapacity);
    auto larger = std::make_unique_for_overwrite<char[]>(grown);
    std::copy(m_buffers.bytes.get(), m_buffers.bytes.get() + m_size, larger.get());
    m_buffers.bytes = std::move(larger);
    m_buffers.byteCapacity = grown;
}

platform::Result<void> ExportBytes::more(std::size_t keep) {
    const std::uint64_t at = m_bytesBefore + m_size; // the file's next byte to read
    if (m_end && (at == *m_end || m_shorter)) {
        m_stop = keep == m_size && !m_shorter ? Stop::AtEnd : Stop::Across;
        return platform::Failure{};
    }
    char* const bytes = m_buffers.bytes.get();
    std::copy(bytes + keep, bytes + m_size, bytes);
    m_bytesBefore += keep;
    m_size -= keep;
    // An item longer than the window is read on in ever larger pieces, so that the search for its
    // end starts again only a few times.
    const std::size_t want = std::max(m_piece, m_size);
    reserve(m_size + want);
    const std::size_t ask = m_end ? static_cast<std::size_t>(std::min<std::uint64_t>(want, *m_end - at)) : want;
    const auto got = m_file.readAt(at, m_buffers.bytes.get() + m_size, ask);
    if (!got) {
        return readRefusal(got.failure(), m_strInFile);
    }
    if (got.value() == 0) {
        // A slice's end is no end of the file; a slice cut short by a file that shrank is.
        m_shorter = m_end.has_value();
        m_atEnd = !m_end;
    }
    m_size += got.value();
    if (m_size > 0) {
        m_last = m_buffers.bytes[m_size - 1];
    }
    // The line end, and a block's worth of them so that no block looked at holds bytes unset.
    std::fill_n(m_buffers.bytes.get() + m_size, 1 + kWindowPad, '\n');
    return {};
}

// The place of the first quotation mark in bytes at or after pos, or npos. A quoted item (a QSL
// message, mostly) is the longest of a record, and most of its blocks hold no mark.
std::size_t findQuote(std::string_view bytes, std::size_t pos) {
    while (pos + kBlock <= bytes.size()) {
        if (const std::uint32_t marks = platform::bytesInBlock<'"'>(bytes.data() + pos); marks != 0) {
            return pos + static_cast<std::size_t>(std::countr_zero(marks));
        }
        pos += kBlock;
    }
    return bytes.find('"', pos);
}

// Whether the n bytes at bytes hold one that is not ASCII, a block at a time; the window's room
// after its line end lets a block be looked at from any of its places.
[[gnu::always_inline]] inline bool anyHighByte(const char* bytes, std::size_t n) {
    for (std::size_t k = 0;; k += kBlock) {
        const std::uint32_t high = platform::highBytesInBlock(bytes + k);
        if (n - k <= kBlock) {
            return (high & ((std::uint32_t{1} << (n - k)) - 1)) != 0;
        }
        if (high != 0) {
            return true;
        }
    }
}

// What the window shows of the file: its bytes, and whether the file ends after them.
struct Window {
    const char* bytes;
    std::size_t n;
    bool atEnd;
};

// Where an item's search ends when the window ends before the answer does, where a quoted item
// ends that never closes, and where one holds a byte that is no Windows-31J.
constexpr std::size_t kMore = static_cast<std::size_t>(-1);
constexpr std::size_t kUnclosed = static_cast<std::size_t>(-2);
constexpr std::size_t kNotText = static_cast<std::size_t>(-3);

// The place after the separator at pos that ends an item (a comma, CR LF, a lone CR or LF, or the
// end of the file), or kMore when the window ends before it shows which. Inlined whatever the
// compiler weighs: it runs for every item that holds a value, and as a call costs more than its work.
[[gnu::always_inline]] inline std::size_t afterSeparator(Window w, std::size_t pos) {
    // A comma, the most common, settles it at once.
    if (pos < w.n && w.bytes[pos] != '\r') {
        return pos + 1;
    }
    if (pos == w.n) {
        return w.atEnd ? pos : kMore;
    }
    if (pos + 1 == w.n && !w.atEnd) {
        return kMore;
    }
    return pos + 1 < w.n && w.bytes[pos + 1] == '\n' ? pos + 2 : pos + 1;
}

// Where the quoted item that opens at w.bytes[open] ends: its closing mark, kUnclosed when it never
// closes, or kMore; marksInside tells whether marks came before the closing one. A doubled mark is one mark of the
// text. A mark closes the item when a separator or the end of the file follows it; some exporters write a value's own
// marks as they are ("R&R "FB" GL"), so a mark followed by anything else is part of the value when a closing mark
// follows, and otherwise (a mark with stray characters after it before the separator) ends the
// item, the characters up to the separator let go.
std::size_t closingQuote(const Window& w, std::size_t open, bool& marksInside) {
    const std::string_view text(w.bytes, w.n);
    std::size_t firstSingle = kUnclosed;
    for (std::size_t pos = open + 1;; marksInside = true) {
        const std::size_t q = findQuote(text, pos);
        if (q == std::string_view::npos) {
            return w.atEnd ? firstSingle : kMore;
        }
        if (q + 1 == w.n) {
            return w.atEnd ? q : kMore;
        }
        if (w.bytes[q + 1] == '"') {
            pos = q + 2;
            continue;
        }
        if (isSeparator(w.bytes[q + 1])) {
            return q;
        }
        firstSingle = std::min(firstSingle, q);
        pos = q + 1;
    }
}

} // namespace

// Where the items go: one after another into the columns of records, each kept value's characters
// into one store, in memory that grows as the file needs it. Made with room for the most that a
// file of its size can hold (untouched room costs no memory), and shrunk to what the file needed.
class LogRecWriter {
public:
    // The most records that bytes of a file can hold: each item but the last ends at a separator
    // of its own, so a record takes 35 bytes at least.
    static std::size_t mostRecords(std::uint64_t bytes) {
        return static_cast<std::size_t>((bytes + 2) / kLogColumns + 2);
    }

    // For bytes of a file; the rows' room is for rowBytes, more when this writer's records are to
    // be followed by those of the rest of the file (every kept character comes from one byte at
    // least).
    LogRecWriter(std::uint64_t bytes, std::uint64_t rowBytes) {
        grow(m_out.rows, m_recordCapacity, mostRecords(std::max(bytes, rowBytes)));
        grow(m_out.chars, m_charCapacity, static_cast<std::size_t>(bytes + 1 + kBlock));
    }

    // count empty items. Most items of an export are empty and come in runs, which are taken in
    // one step: only the kept columns among them are written, found by a table, not by a look at
    // each item.
    void putEmpty(std::size_t count = 1) {
        while (count > 0) {
            const std::size_t stop = std::min(m_column + count, static_cast<std::size_t>(kLogColumns));
            const auto end = static_cast<std::uint32_t>(m_used - m_start);
            for (std::size_t c = kNextKept[m_column]; c < stop; c = kNextKept[c + 1]) {
                m_ends[static_cast<std::size_t>(LogRec::kSlots[c])] = end;
            }
            count -= stop - m_column;
            m_column = stop;
            if (m_column == static_cast<std::size_t>(kLogColumns)) {
                nextRecord(); // the next record starts where this one ended
            }
        }
    }
    // An item as written (its n bytes at written, in a window with a block's room after them):
    // unquoted, or quoted and without quotation marks of its own. Gives kNoFault, or the place in
    // the item of a byte that is no Windows-31J. Inlined into the splitter's loop, whatever the
    // compiler weighs: as a call it costs more than most items.
    [[gnu::always_inline]] std::size_t put(const char* written, std::size_t n, bool unquoted = true) {
        if (n > 0) {
            m_recordHasValue = true;
        }
        if (const int slot = LogRec::kSlots[m_column]; slot >= 0) {
            const auto units = decode(written, n);
            if (!units) {
                return m_fault;
            }
            keep(slot, *units, unquoted && n > 0);
        } else if (anyHighByte(written, n)) { // not kept, but refused all the same when no text
            if (const auto checked = platform::checkWindows31J({written, n}); !checked) {
                return checked.failure().position;
            }
        }
        nextColumn();
        return kNoFault;
    }
    // A quoted item, its doubled quotation marks written as they are in the file.
    std::size_t putQuoted(const char* written, std::size_t n);

    static constexpr std::size_t kNoFault = static_cast<std::size_t>(-1);

    // The records up to the last that holds a value; false when that one lacks items.
    bool complete() const { return !m_recordHasValue; }
    std::size_t qsos() const {
        return m_recordHasValue ? m_out.count + 1 : m_lastWithValue == kNone ? 0 : m_lastWithValue + 1;
    }
    // For joining the slices of a long export: the records made, and whether the next item would
    // be a record's first.
    std::size_t made() const { return m_out.count; }
    bool atRecordStart() const { return m_column == 0; }
    // The first count records made (count <= made()), with room for rows records in all
    // (count <= rows <= the room made).
    LogTable::Records take(std::size_t count, std::size_t rows) &&;
    // The first count records made copied to rows, and the store of their characters.
    std::unique_ptr<char16_t[], LogTable::Free> copyTo(LogRec* rows, std::size_t count) &&;
    std::size_t room() const { return m_recordCapacity; }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    template <typename T>
    static void grow(std::unique_ptr<T[], LogTable::Free>& storage, std::size_t& capacity, std::size_t need) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (storage && std::max<std::size_t>(need, 1) == capacity) {
            return;
        }
        void* grown = std::realloc(storage.get(), std::max<std::size_t>(need, 1) * sizeof(T));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        if (need > capacity) { // written once through from here: large pages where they can be had
            platform::preferLargePages(grown, need * sizeof(T));
        }
        (void)storage.release();
        storage.reset(static_cast<T*>(grown));
        capacity = std::max<std::size_t>(need, 1);
    }
    // Room for n more characters of the record being read, and a block after them.
    char16_t* room(std::size_t n) {
        if (m_used + n + kBlock > m_charCapacity) { // the file grew while it was read
            grow(m_out.chars, m_charCapacity, std::max(m_used + n + kBlock, 2 * m_charCapacity));
        }
        return m_out.chars.get() + m_used;
    }
    // The text of the n bytes at written, into the store after the record's characters: the
    // number of characters, or nullopt with m_fault the place of a byte that is no Windows-31J.
    // Fast path: ASCII widened a block at a time (vectorised), a block's worth of room after the
    // store's characters and the window's bytes letting the last block be whole.
    [[gnu::always_inline]] std::optional<std::size_t> decode(const char* written, std::size_t n) {
        char16_t* const to = room(n);
        for (std::size_t k = 0;; k += kBlock) {
            const std::uint32_t high = platform::highBytesInBlock(written + k);
            const std::size_t rest = n - k;
            if ((rest < kBlock ? high & ((std::uint32_t{1} << rest) - 1) : high) != 0) {
                break;
            }
            platform::widenBlock(written + k, to + k);
            if (rest <= kBlock) {
                return n;
            }
        }
        const auto read = platform::readWindows31J({written, n}, to);
        if (!read) {
            m_fault = read.failure().position;
            return std::nullopt;
        }
        return read.value();
    }
    void keep(int slot, std::size_t n, bool unquoted) {
        m_used += n;
        const auto s = static_cast<std::size_t>(slot);
        m_ends[s] = static_cast<std::uint32_t>(m_used - m_start);
        m_current.m_unquoted = static_cast<std::uint16_t>(m_current.m_unquoted | (unquoted ? 1u << s : 0u));
    }
    void nextColumn() {
        if (++m_column == static_cast<std::size_t>(kLogColumns)) {
            nextRecord();
        }
    }
    void nextRecord();

    LogTable::Records m_out;
    std::size_t m_recordCapacity = 0;
    std::size_t m_charCapacity = 0;
    std::size_t m_used = 0;  // characters in the store
    std::size_t m_start = 0; // where the record being read begins in it
    std::size_t m_column = 0;
    LogRec m_current;
    // Where the kept values of the record being read end.
    std::array<std::uint32_t, LogRec::kKept> m_ends{};
    // The first kept column (0..34) at or after each column; kLogColumns where none follows.
    static constexpr std::array<std::uint8_t, kLogColumns + 1> kNextKept = [] {
        std::array<std::uint8_t, kLogColumns + 1> next{};
        std::uint8_t kept = kLogColumns;
        for (std::size_t c = kLogColumns; c-- > 0;) {
            next[c + 1] = kept;
            kept = LogRec::kSlots[c] >= 0 ? static_cast<std::uint8_t>(c) : kept;
        }
        next[0] = kept;
        return next;
    }();
    // The last record made that holds a value, and whether the one being read holds one: set as
    // a flag per item rather than as the record's number, which would be read from memory again.
    std::size_t m_lastWithValue = kNone;
    bool m_recordHasValue = false;
    std::size_t m_fault = kNoFault; // of the last decode that failed
};

std::size_t LogRecWriter::putQuoted(const char* written, std::size_t n) {
    if (LogRec::kSlots[m_column] < 0) {
        return put(written, n, false); // only checked: its marks do not matter
    }
    const int slot = LogRec::kSlots[m_column];
    // Quoting only protects commas, line ends and quotation marks, so a quoted item with no
    // characters is as empty as an unquoted one.
    if (n > 0) {
        m_recordHasValue = true;
    }
    const auto units = decode(written, n);
    if (!units) {
        return m_fault;
    }
    // The decoded text's marks, where a doubled mark is one and a single one the value's own,
    // taken in place: the text never grows.
    char16_t* const first = m_out.chars.get() + m_used;
    char16_t* out = first;
    for (std::size_t pos = 0; pos < *units; ++pos) {
        *out++ = first[pos];
        pos += first[pos] == u'"' && pos + 1 < *units && first[pos + 1] == u'"' ? 1 : 0;
    }
    keep(slot, static_cast<std::size_t>(out - first), false);
    nextColumn();
    return kNoFault;
}

void LogRecWriter::nextRecord() {
    if (m_out.count == m_recordCapacity) { // the file grew while it was read
        grow(m_out.rows, m_recordCapacity, 2 * m_recordCapacity);
    }
    m_current.m_ends = m_ends;
    if (m_recordHasValue) {
        m_lastWithValue = m_out.count;
        m_recordHasValue = false;
    }
    m_out.rows[m_out.count++] = m_current;
    m_current.m_unquoted = 0;
    m_start = m_used;
    m_column = 0;
}

LogTable::Records LogRecWriter::take(std::size_t count, std::size_t rows) && {
    std::size_t chars = 0;
    for (std::size_t r = 0; r < count; ++r) {
        chars += m_out.rows[r].m_ends[LogRec::kKept - 1];
    }
    // Gives back what the file did not need; then the characters stay where they are.
    grow(m_out.rows, m_recordCapacity, rows);
    grow(m_out.chars, m_charCapacity, chars);
    const char16_t* at = m_out.chars.get();
    for (std::size_t r = 0; r < count; ++r) {
        m_out.rows[r].m_chars = at;
        at += m_out.rows[r].m_ends[LogRec::kKept - 1];
    }
    m_out.count = count;
    return std::move(m_out);
}

std::unique_ptr<char16_t[], LogTable::Free> LogRecWriter::copyTo(LogRec* rows, std::size_t count) && {
    // This writer's rows go with it: shrinking them first would only cost a remapping.
    LogTable::Records taken = std::move(*this).take(count, m_recordCapacity);
    std::copy(taken.rows.get(), taken.rows.get() + count, rows);
    return std::move(taken.chars);
}

namespace {

// The refusal of a byte that is no Windows-31J at the file's offset.
platform::Failure notTextAt(const ExportBytes& bytes, std::uint64_t offset) {
    return nothingWritten(bytes.strInFile() + u"の" + lineText(lineOfByte(bytes.path(), offset)) +
                          u"行目にWindows-31J（シフトJIS）の文字ではないバイトがあります。");
}

// Splits the bytes into items, as the window shows them, into the records.
class Splitter {
public:
    Splitter(ExportBytes& bytes, LogRecWriter& records) : m_bytes(bytes), m_records(records) {}
    platform::Result<void> run();

private:
    // Reads the item at pos into the records and gives the place after it; kMore, kUnclosed or
    // kNotText (with m_fault its byte's place) when it is not read. The place is given back rather
    // than moved in memory, so that the loop keeps it in a register.
    std::size_t item(Window w, std::size_t pos);
    std::size_t quotedItem(Window w, std::size_t pos);
    std::size_t notText(std::size_t at) {
        m_fault = at;
        return kNotText;
    }
    // The refusal of a quoted item that opens at pos and never closes: the window holds the rest
    // of the file, which is checked first, as every byte before the refusal is.
    platform::Failure unclosed(Window w, std::size_t pos) const;

    ExportBytes& m_bytes;
    LogRecWriter& m_records;
    std::size_t m_fault = 0;
};

std::size_t Splitter::item(Window w, std::size_t pos) {
    const char* const bytes = w.bytes; // in a register for the loop below
    if (bytes[pos] == '"') {
        return quotedItem(w, pos);
    }
    // The item ends at its first separator, looked for a block at a time (vectorised); the line end
    // after the window stops the search at its end.
    std::size_t end = pos;
    for (std::uint32_t separators = 0;; end += kBlock) {
        separators = platform::bytesInBlock<',', '\r', '\n'>(bytes + end);
        if (separators != 0) {
            end += static_cast<std::size_t>(std::countr_zero(separators));
            break;
        }
    }
    const std::size_t next = afterSeparator(w, end);
    if (next == kMore) {
        return kMore;
    }
    if (const std::size_t fault = m_records.put(bytes + pos, end - pos); fault != LogRecWriter::kNoFault) {
        return notText(pos + fault);
    }
    return next;
}

std::size_t Splitter::quotedItem(Window w, std::size_t pos) {
    bool marksInside = false;
    const std::size_t close = closingQuote(w, pos, marksInside);
    if (close == kMore || close == kUnclosed) {
        return close;
    }
    // Stray characters between a closing mark and the separator are let go.
    std::size_t end = close + 1;
    while (end < w.n && !isSeparator(w.bytes[end])) {
        ++end;
    }
    const std::size_t next = afterSeparator(w, end);
    if (next == kMore) {
        return kMore;
    }
    // Most quoted items hold no marks of their own: taken as they are.
    const std::size_t fault = marksInside ? m_records.putQuoted(w.bytes + pos + 1, close - pos - 1)
                                          : m_records.put(w.bytes + pos + 1, close - pos - 1, false);
    if (fault != LogRecWriter::kNoFault) {
        return notText(pos + 1 + fault);
    }
    // What is let go must be text all the same.
    if (anyHighByte(w.bytes + close + 1, end - close - 1)) {
        if (const auto checked = platform::checkWindows31J({w.bytes + close + 1, end - close - 1}); !checked) {
            return notText(close + 1 + checked.failure().position);
        }
    }
    return next;
}

platform::Failure Splitter::unclosed(Window w, std::size_t pos) const {
    if (const auto checked = platform::checkWindows31J({w.bytes + pos, w.n - pos}); !checked) {
        return notTextAt(m_bytes, m_bytes.bytesBefore() + pos + checked.failure().position);
    }
    return nothingWritten(m_bytes.strInFile() + u"の" +
                          lineText(lineOfByte(m_bytes.path(), m_bytes.bytesBefore() + pos)) +
                          u"行目で始まる引用符（\"）が閉じられていません。");
}

platform::Result<void> Splitter::run() {
    std::size_t pos = 0;
    // What the window shows, taken anew only when it changes.
    Window w{m_bytes.bytes(), m_bytes.size(), m_bytes.atEnd()};
    for (;;) {
        // Most items of an export are empty and come in runs: the commas at pos counted a block at
        // a time. The window's line end after its bytes ends the count at its end.
        std::size_t empty = pos;
        while (w.bytes[empty] == ',') {
            ++empty;
        }
        m_records.putEmpty(empty - pos);
        pos = empty;
        const std::size_t next = pos < w.n ? item(w, pos) : kMore;
        if (next < kNotText) { // the item was read, as nearly all are
            pos = next;
            continue;
        }
        if (pos == w.n && w.atEnd) {
            break;
        }
        if (next == kUnclosed) {
            return unclosed(w, pos);
        }
        if (next == kNotText) {
            return notTextAt(m_bytes, m_bytes.bytesBefore() + m_fault);
        }
        if (auto more = m_bytes.more(pos); !more) {
            return more.failure();
        }
        pos = 0;
        w = {m_bytes.bytes(), m_bytes.size(), m_bytes.atEnd()};
    }
    // A comma always opens another item, also as the file's very last character.
    if (m_bytes.last() == ',') {
        m_records.putEmpty();
    }
    return {};
}

// A long export is read on a few threads in slices of its bytes, each beginning and ending just
// after a line end outside every quoted item; the slices' records are joined in the file's order.
// An export of a few thousand QSOs is read here alone: a thread would cost more than it saves.
// Two slices a core: the sent record loads beside the read, and the machine's other work may hold
// a core meanwhile; a thread held up takes fewer slices while the others take more, where with a
// slice a core the read would wait for the one that was held up. More slices would balance a
// little better, but each keeps its stores' last pages, and the peak of memory grows with them.
constexpr std::uint64_t kSliceBytes = kExportSliceBytes;
constexpr std::size_t kMostSlices = kExportMostSlices;
constexpr std::size_t kSlicesPerCore = kExportSlicesPerCore;
// The pieces of the slices after the first, read into buffers of their own for one read only: small
// enough to come from memory the process has, rather than mapped and cleared for each slice.
constexpr std::size_t kSlicePieceBytes = 64 * 1024;
// How far into its share a cut is looked for: beyond, a share that begins in a quoted item that
// long (or in a file whose marks are not in pairs) is read by the slice before it.
constexpr std::uint64_t kMostCutSearch = kPieceBytes;

// What every slice of one read looks at.
struct Source {
    const platform::FileReader& file;
    const fs::path& path;
    const std::u16string& strInFile;
};

// The reading of the file's bytes from begin to end (to the file's end when end is not given).
struct Slice {
    std::uint64_t begin = 0;
    std::optional<std::uint64_t> end;
    std::uint64_t rowBytes = 0; // the bytes whose records its rows have room for, at least its own
    std::optional<LogRecWriter> records;
    platform::Result<void> done;
    ExportBytes::Stop stop = ExportBytes::Stop::None;
    bool grew = false;

    void read(const Source& source, LogTable::ReadBuffers& buffers, std::size_t piece) {
        records.emplace(end.value_or(std::max(begin, source.file.size())) - begin, rowBytes);
        ExportBytes bytes(source.file, buffers, source.path, source.strInFile, begin, end, piece);
        done = Splitter(bytes, *records).run();
        stop = bytes.stop();
        grew = bytes.grew();
    }
};

// How many quotation marks the file's bytes [begin, end) hold; nullopt when they cannot all be read.
std::optional<std::uint64_t> quotesIn(const platform::FileReader& file, std::uint64_t begin, std::uint64_t end) {
    const auto piece = std::make_unique_for_overwrite<char[]>(kPieceBytes);
    std::uint64_t quotes = 0;
    for (std::uint64_t at = begin; at < end;) {
        const auto got =
            file.readAt(at, piece.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, end - at)));
        if (!got || got.value() == 0) {
            return std::nullopt;
        }
        quotes += platform::countByte(piece.get(), got.value(), '"');
        at += got.value();
    }
    return quotes;
}

// The place just after the first LF in the file's bytes [from, to) that lies outside every quoted
// item, given whether from lies inside one: neither an LF nor a quotation mark is ever part of a
// Windows-31J double-byte character, and a doubled mark changes nothing, so the marks before a
// place tell whether it is quoted. nullopt when there is none.
std::optional<std::uint64_t> cutAfter(const platform::FileReader& file, std::uint64_t from, std::uint64_t to,
                                      bool quoted) {
    char piece[4096];
    for (std::uint64_t at = from; at < to;) {
        const auto got =
            file.readAt(at, piece, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, to - at)));
        if (!got || got.value() == 0) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < got.value(); ++i) {
            if (piece[i] == '"') {
                quoted = !quoted;
            } else if (piece[i] == '\n' && !quoted) {
                return at + i + 1;
            }
        }
        at += got.value();
    }
    return std::nullopt;
}

// Where the slices of the file begin: the first at 0, and for a long export one in each further
// share of its bytes. A share that holds no place to cut, or a file that cannot be read ahead,
// makes fewer slices; the read itself then says what is wrong.
//
// Guessed, each just after the first line end in its share, as though no quoted item held it: so
// it is in nearly every export, whose line ends all end records. Where the guess is wrong (a QSL
// message of several lines), the slices do not join, and the read takes the cuts that counting
// the marks before each share finds (on threads at once): a pass over the file that most reads
// need not make.
std::vector<std::uint64_t> sliceBegins(const platform::FileReader& file, bool guessed) {
    const std::uint64_t size = file.size();
    const std::size_t shares = partsFor(size, kSliceBytes, kMostSlices, kSlicesPerCore);
    std::vector<std::uint64_t> begins{0};
    if (shares == 1) {
        return begins;
    }
    const auto shareBegin = [&](std::size_t k) { return size * k / shares; };
    if (guessed) {
        for (std::size_t k = 1; k < shares; ++k) {
            const std::uint64_t from = shareBegin(k);
            if (const auto cut = cutAfter(file, from, std::min(shareBegin(k + 1), from + kMostCutSearch), false)) {
                begins.push_back(*cut);
            }
        }
        return begins;
    }
    // The marks of the last share tell nothing about a cut.
    std::vector<std::optional<std::uint64_t>> quotes(shares - 1);
    onThreads(shares - 1, [&](std::size_t k) { quotes[k] = quotesIn(file, shareBegin(k), shareBegin(k + 1)); });
    bool quoted = false;
    for (std::size_t k = 1; k < shares; ++k) {
        if (!quotes[k - 1]) {
            return {0};
        }
        quoted = quoted != ((*quotes[k - 1] & 1) != 0);
        const std::uint64_t from = shareBegin(k);
        if (const auto cut = cutAfter(file, from, std::min(shareBegin(k + 1), from + kMostCutSearch), quoted)) {
            begins.push_back(*cut);
        }
    }
    return begins;
}

// Reads the slices that begin at begins, at once on the worker threads; the first decodes into
// buffers, the others into their own.
std::vector<Slice> readSlices(const Source& source, const std::vector<std::uint64_t>& begins,
                              LogTable::ReadBuffers& buffers) {
    std::vector<Slice> slices(begins.size());
    for (std::size_t k = 0; k < slices.size(); ++k) {
        slices[k].begin = begins[k];
        if (k + 1 < slices.size()) {
            slices[k].end = begins[k + 1];
        }
    }
    // The first slice's rows have room for the whole file's, so that the others' are joined to them
    // where they are: growing them would move them, and remapping memory stops every thread.
    slices[0].rowBytes = source.file.size();
    onThreads(slices.size(), [&](std::size_t k) {
        if (k == 0) {
            slices[k].read(source, buffers, kPieceBytes);
        } else {
            LogTable::ReadBuffers own;
            slices[k].read(source, own, kSlicePieceBytes);
        }
    });
    return slices;
}

// Whether the slices read as the file read in one pass: each, up to the first that fails, ended at
// its end on a record's first item, where the next one began. Not so where an item or a record
// runs across a cut (a quoted item with stray marks of its own, a line of more or fewer items
// than a record's): then the file is read again in one pass.
bool joinable(const std::vector<Slice>& slices) {
    for (std::size_t k = 0; k + 1 < slices.size(); ++k) {
        if (slices[k].stop == ExportBytes::Stop::None) {
            return true; // it failed, and the slices after it do not count
        }
        if (slices[k].stop != ExportBytes::Stop::AtEnd || !slices[k].records->atRecordStart()) {
            return false;
        }
    }
    return true;
}

// The first qsos records of the slices in one run of rows: each slice's taken and copied into its
// place on a thread of its own, its characters staying in its own store.
LogTable::Records joined(std::vector<Slice>& slices, std::size_t qsos) {
    const std::size_t n = slices.size();
    std::vector<std::size_t> first(n);
    std::vector<std::size_t> count(n);
    for (std::size_t k = 0, before = 0; k < n; ++k) {
        first[k] = std::min(before, qsos);
        count[k] = std::min(slices[k].records->made(), qsos - first[k]);
        before += slices[k].records->made();
    }
    // A file that grew while it was read may hold more records than the first slice has room for.
    const bool inRoom = qsos <= slices[0].records->room();
    LogTable::Records all = std::move(*slices[0].records).take(count[0], inRoom ? qsos : count[0]);
    slices[0].records.reset();
    if (n == 1) {
        return all;
    }
    if (!inRoom) {
        void* grown = std::realloc(all.rows.get(), qsos * sizeof(LogRec));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        (void)all.rows.release();
        all.rows.reset(static_cast<LogRec*>(grown));
    }
    all.count = qsos;
    std::vector<std::unique_ptr<char16_t[], LogTable::Free>> chars(n);
    onThreads(n - 1, [&](std::size_t i) {
        const std::size_t k = i + 1;
        auto store = std::move(*slices[k].records).copyTo(all.rows.get() + first[k], count[k]);
        slices[k].records.reset();
        if (count[k] > 0) {
            chars[k] = std::move(store);
        }
    });
    for (auto& store : chars) {
        if (store) {
            all.sliceChars.push_back(std::move(store));
        }
    }
    return all;
}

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

void LogTable::Free::operator()(void* memory) const noexcept {
    std::free(memory);
}

LogTable::LogTable() = default;
LogTable::~LogTable() = default;
// A table moved from holds no records.
LogTable::LogTable(LogTable&& other) noexcept
    : m_records(std::move(other.m_records)), m_count(std::exchange(other.m_count, 0)),
      m_chars(std::move(other.m_chars)), m_sliceChars(std::move(other.m_sliceChars)),
      m_buffers(std::move(other.m_buffers)) {}
LogTable& LogTable::operator=(LogTable&& other) noexcept {
    m_records = std::move(other.m_records);
    m_count = std::exchange(other.m_count, 0);
    m_chars = std::move(other.m_chars);
    m_sliceChars = std::move(other.m_sliceChars);
    m_buffers = std::move(other.m_buffers);
    return *this;
}

void LogTable::commit(Records records) {
    m_records = std::move(records.rows);
    m_count = static_cast<std::int32_t>(records.count);
    m_chars = std::move(records.chars); // and the characters of the read before go
    m_sliceChars = std::move(records.sliceChars);
}

void LogTable::release() {
    *this = LogTable();
    platform::returnFreedMemory();
}

struct LogRecords::Made {
    struct Values {
        std::array<std::u16string, LogRec::kKept> texts;
        std::uint16_t unquoted = 0;
    };
    std::vector<Values> values;
    std::u16string chars;
    std::vector<LogRec> records;
};

LogRecords::LogRecords(std::size_t count) : m_made(std::make_unique<Made>()) {
    m_made->values.resize(count);
}
LogRecords::~LogRecords() = default;

void LogRecords::set(std::size_t r, int c, const LogValue& value) {
    if (m_made->values.size() < r) {
        m_made->values.resize(r);
    }
    const int slot = LogRec::kSlots[static_cast<std::size_t>(c - 1)];
    if (slot < 0) {
        return;
    }
    const auto s = static_cast<std::size_t>(slot);
    Made::Values& values = m_made->values[r - 1];
    values.texts[s] = value.asText();
    // Only a number tells that it was written unquoted; a text reads the same either way.
    const auto bit = static_cast<std::uint16_t>(1u << s);
    values.unquoted = static_cast<std::uint16_t>(value.kind() == LogValue::Kind::Number ? values.unquoted | bit
                                                                                        : values.unquoted & ~bit);
}

std::span<const LogRec> LogRecords::records() {
    Made& made = *m_made;
    made.chars.clear();
    made.records.assign(made.values.size(), LogRec());
    for (std::size_t r = 0; r < made.values.size(); ++r) {
        const std::size_t start = made.chars.size();
        for (std::size_t s = 0; s < LogRec::kKept; ++s) {
            made.chars += made.values[r].texts[s];
            made.records[r].m_ends[s] = static_cast<std::uint32_t>(made.chars.size() - start);
        }
        made.records[r].m_unquoted = made.values[r].unquoted;
    }
    const char16_t* at = made.chars.data();
    for (LogRec& rec : made.records) {
        rec.m_chars = at;
        at += rec.m_ends[LogRec::kKept - 1];
    }
    return made.records;
}

std::vector<std::uint64_t> exportSliceBegins(const std::filesystem::path& file) {
    const auto opened = platform::FileReader::open(file, kMaxExportBytes);
    return opened ? sliceBegins(opened.value(), false) : std::vector<std::uint64_t>{0};
}

platform::Result<void> log_read(LogTable& table, const std::u16string& strInFile) {
    const auto path = platform::pathFromText(strInFile);
    if (!path || strInFile.empty()) {
        return platform::Failure{strInFile + std::u16string(kNotFound)};
    }
    if (const auto notAFile = notARegularFile(*path, strInFile)) {
        return *notAFile;
    }
    const auto file = platform::FileReader::open(*path, kMaxExportBytes);
    if (!file) {
        return readRefusal(file.failure(), strInFile);
    }
    // Everything a read makes lives here until it ends: a refused file leaves the table exactly as
    // it was and gives all of it back.
    if (!table.m_buffers) {
        table.m_buffers = std::make_unique<LogTable::ReadBuffers>();
    }
    const Source source{file.value(), *path, strInFile};
    const std::vector<std::uint64_t> guessed = sliceBegins(file.value(), true);
    std::vector<Slice> slices = readSlices(source, guessed, *table.m_buffers);
    if (!joinable(slices)) {
        // Cut where the marks say; where that is where the guess cut, no cut can be right, and the
        // slices that did not join would only be read again.
        if (std::vector<std::uint64_t> counted = sliceBegins(file.value(), false); counted != guessed) {
            slices.clear();
            slices = readSlices(source, counted, *table.m_buffers);
        }
    }
    if (!joinable(slices)) {
        slices.clear();
        slices = readSlices(source, {0}, *table.m_buffers);
    }
    if (slices.front().grew) {
        // An item longer than a piece made the buffers grow: they go, and the allocator, which
        // keeps free memory of that size unless asked, gives it back.
        table.m_buffers.reset();
        platform::returnFreedMemory();
    }
    // The first failure in the file's order is the one a read in one pass meets.
    for (const Slice& slice : slices) {
        if (!slice.done && slice.stop == ExportBytes::Stop::None) {
            return slice.done.failure();
        }
    }
    // The records up to the last that holds a value, whichever slice it lies in.
    std::size_t qsos = 0;
    for (std::size_t before = 0; const Slice& slice : slices) {
        qsos = slice.records->qsos() > 0 ? before + slice.records->qsos() : qsos;
        before += slice.records->made();
    }
    // A last QSO that holds a value but ends before its 35th item is a damaged file, not a QSO to
    // guess at; empty items after the last value (blank lines at the end) make no QSO.
    if (!slices.back().records->complete()) {
        return nothingWritten(strInFile + u"の" + decimalText(static_cast<std::int64_t>(qsos)) +
                              u"件目のQSOが途中で終わっています（" + decimalText(kLogColumns) +
                              u"項目に足りません）。");
    }
    if (qsos == 0) {
        return nothingWritten(strInFile + u"にはQSOがありません。");
    }
    table.commit(joined(slices, qsos));
    return {};
}

} // namespace convert
