// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The record table: the QSOs of the last log export read, the values of each that a run needs,
// and the reader that fills it from the logging program's comma-separated export.

#include "platform/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace convert {

// Whether text is a decimal number as the export writes one: an optional sign, digits, and an
// optional fraction after a point; no blanks, no exponent.
bool isDecimalNumber(std::u16string_view text);

// One item of the export, loosely typed as the export writes it: nothing, a text, or a number.
// A number keeps the text it was written as (14.0700 stays 14.0700), so reading it as text never
// changes what the user typed.
//
// A value is a small view: its characters belong to the table that read it (kept unchanged until
// the table's records are replaced by a later read), or, for a value made with text() or
// unquoted(), to the caller. Copy the text out (as the QSO fields do) to keep it longer. Values
// are made as they are asked for; the table keeps them more compactly.
class LogValue {
public:
    enum class Kind : std::uint8_t { Empty, Text, Number };

    LogValue() = default;
    // A quoted item. Quoting only protects commas, line ends and quotation marks, so a quoted
    // item with no characters is as empty as an unquoted one.
    static LogValue text(std::u16string_view written) {
        return LogValue(written.empty() ? Kind::Empty : Kind::Text, written, false);
    }
    // An unquoted item: a number where it is written as a decimal number, else a text; empty
    // when it has no characters. Which of the two it is is looked at only when asked: of the 35
    // items of a record the upload reads one as a number.
    static LogValue unquoted(std::u16string_view written) {
        return LogValue(written.empty() ? Kind::Empty : Kind::Text, written, !written.empty());
    }

    Kind kind() const { return m_unquoted && isDecimalNumber(asText()) ? Kind::Number : m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }
    // Empty gives the empty text; a number gives its text as written.
    std::u16string_view asText() const { return {m_data, m_size}; }
    // Empty gives 0; a text or a number gives the decimal number it is written as, or nullopt
    // when it is written as none.
    std::optional<double> asNumber() const;

    bool operator==(const LogValue& other) const { return kind() == other.kind() && asText() == other.asText(); }

private:
    LogValue(Kind kind, std::u16string_view written, bool unquoted)
        : m_data(kind == Kind::Empty ? nullptr : written.data()),
          m_size(kind == Kind::Empty ? 0 : static_cast<std::uint32_t>(written.size())), m_kind(kind),
          m_unquoted(unquoted) {}

    const char16_t* m_data = nullptr;
    std::uint32_t m_size = 0;
    Kind m_kind = Kind::Empty; // Text for an unquoted item that may be a number
    bool m_unquoted = false;
};

inline constexpr int kLogColumns = 35;

// The columns the upload and the sent record's key read (call sign and its parts, report,
// frequency, mode, date, time, time zone, QSL message). A grown log holds hundreds of thousands of
// records, so the table keeps only these; every other column is still read and checked, and reads
// as empty.
inline constexpr std::array<int, 10> kKeptColumns{1, 2, 3, 9, 11, 12, 14, 15, 17, 34};

constexpr bool isKeptColumn(int column) {
    for (const int kept : kKeptColumns) {
        if (kept == column) {
            return true;
        }
    }
    return false;
}

// The export is read this many bytes at a time, so that a read holds the kept values and a piece
// or two of the file, never the whole file.
inline constexpr std::size_t kExportPieceBytes = 256 * 1024;

// An export of at least twice this many bytes (some 8,500 QSOs) is read on a few threads, in
// slices of this many bytes at least, cut at line ends outside every quoted item: at most
// kExportSlicesPerCore for each core the process may use, and kExportMostSlices in all.
inline constexpr std::size_t kExportSliceBytes = 512 * 1024;
inline constexpr std::size_t kExportSlicesPerCore = 2;
inline constexpr std::size_t kExportMostSlices = 32;

// One QSO of the table: its kept values, one after another in the table's characters.
class LogRec {
public:
    // Column c (1..35) as the export wrote it; a column that is not kept reads as empty.
    LogValue column(int c) const {
        const int slot = kSlots[static_cast<std::size_t>(c - 1)];
        return slot < 0 ? LogValue() : keptValue(static_cast<std::size_t>(slot));
    }

    // The same for a kept column (isKeptColumn) by its slot, worked out at compile time by slotOf:
    // the formatters read the same few columns of every record, with no lookup of the slot and no
    // test for a column that is not kept.
    static constexpr std::size_t slotOf(int c) {
        return static_cast<std::size_t>(kSlots[static_cast<std::size_t>(c - 1)]);
    }
    std::u16string_view keptText(std::size_t slot) const {
        const std::uint32_t begin = slot == 0 ? 0 : m_ends[slot - 1];
        return {m_chars + begin, m_ends[slot] - begin};
    }
    // The kept texts of slots first to last, one after another as the table keeps them: a look at
    // several short values in one pass (a block scan) rather than at each.
    std::u16string_view keptTexts(std::size_t first, std::size_t last) const {
        const std::uint32_t begin = first == 0 ? 0 : m_ends[first - 1];
        return {m_chars + begin, m_ends[last] - begin};
    }
    LogValue keptValue(std::size_t slot) const {
        const std::u16string_view written = keptText(slot);
        return (m_unquoted >> slot) & 1u ? LogValue::unquoted(written) : LogValue::text(written);
    }

private:
    friend class LogRecWriter;
    friend class LogRecords;
    static constexpr std::size_t kKept = kKeptColumns.size();
    // The slot of each column (1..35 at index 0..34) among the kept ones, or -1.
    static constexpr std::array<std::int8_t, kLogColumns> kSlots = [] {
        std::array<std::int8_t, kLogColumns> bySlot{};
        bySlot.fill(-1);
        for (std::size_t s = 0; s < kKept; ++s) {
            bySlot[static_cast<std::size_t>(kKeptColumns[s] - 1)] = static_cast<std::int8_t>(s);
        }
        return bySlot;
    }();

    const char16_t* m_chars = nullptr;
    std::array<std::uint32_t, kKept> m_ends{}; // where each kept value ends, from m_chars
    std::uint16_t m_unquoted = 0;              // bit s: the value of slot s was written unquoted
};

// Records made from values rather than read from an export, for the callers that need a record no
// Windows-31J file can hold (tests, mostly). It keeps the characters its records look at.
class LogRecords {
public:
    // count records, every column empty.
    explicit LogRecords(std::size_t count = 0);
    ~LogRecords();
    LogRecords(const LogRecords&) = delete;
    LogRecords& operator=(const LogRecords&) = delete;
    // Sets column c (1..35) of record r (from 1) to value, making the records up to r; only the
    // kept columns are stored.
    void set(std::size_t r, int c, const LogValue& value);
    // The records; valid until the next set.
    std::span<const LogRec> records();

private:
    struct Made;
    std::unique_ptr<Made> m_made;
};

// The record table: the QSOs of the last export read, as many as it held, and the characters of
// their kept values. Only log_read fills it.
class LogTable {
public:
    LogTable();
    ~LogTable();
    LogTable(LogTable&&) noexcept;
    LogTable& operator=(LogTable&&) noexcept;

    std::int32_t lngCount() const { return m_count; }
    // Records 1..lngCount, in the order of the file.
    std::span<const LogRec> LogTbl() const { return {m_records.get(), static_cast<std::size_t>(m_count)}; }
    // Record r (1..lngCount), and its column c (1..35).
    const LogRec& record(std::int32_t r) const { return m_records[static_cast<std::size_t>(r - 1)]; }
    LogValue value(std::int32_t r, int c) const { return record(r).column(c); }

    // Gives the records, their text and the buffers a read reads into back to the system,
    // leaving a table without records: they serve one run, and the next run reads the export anew.
    void release();

    // What a read makes, taken whole by the table once the file is sound: records and the
    // characters they look at, in memory from malloc (grown and shrunk by realloc).
    struct Free {
        void operator()(void* memory) const noexcept;
    };
    struct Records {
        std::unique_ptr<LogRec[], Free> rows;
        std::size_t count = 0;
        std::unique_ptr<char16_t[], Free> chars;
        // A long export is read in slices, each into a store of its own: the other slices' stores.
        std::vector<std::unique_ptr<char16_t[], Free>> sliceChars;
    };

    struct ReadBuffers;

private:
    friend platform::Result<void> log_read(LogTable& table, const std::u16string& strInFile);
    void commit(Records records);

    std::unique_ptr<LogRec[], Free> m_records;
    std::int32_t m_count = 0;
    std::unique_ptr<char16_t[], Free> m_chars;
    std::vector<std::unique_ptr<char16_t[], Free>> m_sliceChars;
    std::unique_ptr<ReadBuffers> m_buffers;
};

// Reads the export at strInFile into table. Only a file read whole and sound replaces the table;
// a missing, unreadable or faulty file leaves the table exactly as it was, and the failure's
// message says why (a missing file: the path followed by が見つかりません).
platform::Result<void> log_read(LogTable& table, const std::u16string& strInFile);

// Where log_read cuts the export at file into slices when the cuts it first guesses do not join:
// each just after a line end outside every quoted item. The file's byte offset at which each
// begins, the first 0; only 0 for a short export, or one that cannot be read.
std::vector<std::uint64_t> exportSliceBegins(const std::filesystem::path& file);

} // namespace convert
