// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The record table: the QSOs of the last log export read, 35 values each, and the reader that
// fills it from the logging program's comma-separated export.

#include "platform/result.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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
// unquoted(), to the caller. Copy the text out (as the QSO fields do) to keep it longer.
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
    // Fills the value up, so that it is copied as two whole words: a table is filled with tens of
    // thousands of them, and a copy of the fourteen bytes in use as two overlapping words stalls.
    std::uint16_t m_unused = 0;
};

inline constexpr int kLogColumns = 35;
using LogRec = std::array<LogValue, kLogColumns>; // columns 1..35 at index 0..34

// The record table: the QSOs of the last export read, as many as it held, and the decoded text
// their values look at. Only log_read fills it.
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
    const LogValue& value(std::int32_t r, int c) const { return record(r)[static_cast<std::size_t>(c - 1)]; }

    // Gives the records and their text back to the system, leaving a table without records: they
    // serve one run, and the next run reads the export anew.
    void release();

    // The parts of a read, made by log_read and taken whole by the table once the file is sound.
    struct Text;
    struct FreeRecords {
        void operator()(LogRec* records) const noexcept;
    };
    struct Records {
        std::unique_ptr<LogRec[], FreeRecords> rows;
        std::size_t count = 0;
    };

private:
    friend platform::Result<void> log_read(LogTable& table, const std::u16string& strInFile);
    void commit(std::unique_ptr<Text> text, Records records);

    std::unique_ptr<LogRec[], FreeRecords> m_records;
    std::int32_t m_count = 0;
    std::unique_ptr<Text> m_text;
};

// Reads the export at strInFile into table. Only a file read whole and sound replaces the table;
// a missing, unreadable or faulty file leaves the table exactly as it was, and the failure's
// message says why (a missing file: the path followed by が見つかりません).
platform::Result<void> log_read(LogTable& table, const std::u16string& strInFile);

} // namespace convert
