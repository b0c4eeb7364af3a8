// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The working fields of the QSO being written and the formatters that turn them into the values
// of one upload record. Every length is the byte count of the value's Windows-31J form, because
// that is what the service counts when it reads the posted text.

#include "convert/adif_writer.h"
#include "convert/log_table.h"
#include "platform/codepage.h"
#include "platform/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace convert {

// The account's two values as the service receives them (Windows-31J), for the EQSL_USER and
// EQSL_PSWD tags.
struct AdifAccount {
    std::string user;
    std::string password;
};

// What a formatter found that keeps its value from reaching the service as it is written.
struct Fault {
    enum class Kind : std::uint8_t {
        None,
        NotAValue,       // no report, date or time as the column must hold one
        NoWindows31J,    // a character that the page's code page cannot carry
        ControlCharacter // a character that a browser would not post as it is
    };
    // Four bytes, so that a fault is handed back in a register: the formatters give one for every
    // value, and one put together in memory and read back at once stalls.
    constexpr Fault(Kind k = Kind::None, int c = 0, char16_t ch = 0)
        : kind(k), column(static_cast<std::uint8_t>(c)), character(ch) {}
    Kind kind;
    std::uint8_t column; // of the export, 1..35; 0 for the account
    char16_t character;  // the control character
    bool ok() const { return kind == Kind::None; }
};

// The fields are views: of the record's own text where the upload takes a value as the export
// writes it (as nearly always), else of text this object keeps. They stay valid while the
// record's table keeps its records (until its next read or release) and until the next record is
// loaded; a test may point them at texts of its own.
struct QsoFields {
    QsoFields() = default;
    QsoFields(const QsoFields&) = delete; // the views would look at the other object's text
    QsoFields& operator=(const QsoFields&) = delete;

    // Working fields, loaded from one record.
    std::u16string_view strPrefix; // column 1
    std::u16string_view strCall;   // column 2
    std::u16string_view strSuffix; // column 3
    std::int16_t intRst = 0;       // column 9
    std::u16string_view strFreq;   // column 11
    std::u16string_view strMode;   // column 12
    std::u16string_view strDate;   // column 14, YYYY/MM/DD
    std::u16string_view strTime;   // column 15, HH:MM
    std::u16string_view strZone;   // u"JST" when column 17 is exactly "J", else u"UTC"
    std::u16string_view strMsg;    // column 34
    std::u16string_view strDateSlash;

    // Output values.
    std::u16string_view adifCall;
    std::u16string_view adifFreq;
    std::u16string_view adifDate;
    std::u16string_view adifMode;
    std::u16string_view adifTime;
    std::int16_t adifRst = 0;
    std::u16string_view adifMsg;

    // The length of the formatter that ran last: the number between its tag's colon and ">".
    std::size_t strLen = 0;

    // Formats one record: loads the working fields from rec and runs the formatters in their
    // order (call_chk, freq_chk, date_chk, time_chk, mode_chk, rst_chk, msg_chk). Gives the
    // record's fields as the service receives them, which belong to this object and view rec until
    // the next call, or the refusal that names the QSO (intRec, from 1) by its call sign, the
    // column and the value.
    platform::Result<const AdifRecord*> formatRecord(const LogRec& rec, std::int32_t intRec);

    // The account (usr_chk, then pass_chk); a refusal never shows the password. Its bytes are the
    // caller's: this object keeps no copy of the password.
    platform::Result<AdifAccount> formatAccount(std::u16string_view strUsr, std::u16string_view strPwd);

    // The steps of formatRecord and formatAccount. load takes the columns as text, each line
    // break inside a value as one blank, and column 9 as a whole number from -32768 to 32767.
    // Each formatter sets its output values and, where its tag has a computed length, strLen.
    Fault load(const LogRec& rec);
    // The columns of a QSO's key alone (call sign parts, frequency, mode, date, time and zone), for
    // a run that only asks whether the service holds the QSO: the message, by far the longest
    // value, and the report are left as they were; formatRecord loads them all again.
    void loadKey(const LogRec& rec);
    // The values of that key alone (adifCall, adifFreq, adifDate, adifTime, adifMode) as
    // formatRecord makes them: false when one of them has a fault (the QSO's page then refuses it).
    // Their bytes are not made: a run only asks whether the service holds the QSO.
    bool keyValues(const LogRec& rec);
    Fault call_chk();
    Fault freq_chk();
    Fault date_chk(); // a fault unless strDate is written YYYY/MM/DD and is a calendar date
    Fault time_chk(); // a fault unless strTime is written HH:MM, a time of day 00:00 to 23:59
    Fault mode_chk();
    void rst_chk();
    Fault msg_chk();
    Fault usr_chk(std::u16string_view strUsr);
    Fault pass_chk(std::u16string_view strPwd);

    bool isJst() const { // unit by unit: a comparison of texts costs as much as the rest of time_chk
        return strZone.size() == 3 && strZone[0] == u'J' && strZone[1] == u'S' && strZone[2] == u'T';
    }

    // A value's Windows-31J form: measuring a value's length is encoding it, so each value is
    // encoded once and the record's fields are these bytes. The buffers only grow, so that a
    // record is formatted without allocating.
    struct Encoded {
        std::string buffer;
        std::size_t size = 0;
        bool markup = false; // & < > " among the bytes
        std::string_view bytes() const { return {buffer.data(), size}; }
    };

private:
    // The text columns that load encodes, by their place in m_loaded.
    enum : std::size_t {
        kLoadedPrefix,
        kLoadedCall,
        kLoadedSuffix,
        kLoadedFreq,
        kLoadedMode,
        kLoadedMsg,
        kLoadedCount
    };
    // Values that are not the export's text as written: with line breaks made blanks, the
    // message as uploaded.
    struct Kept {
        std::array<std::u16string, kLoadedCount> withoutLineBreaks; // by loaded column
        std::array<Encoded, kLoadedCount> withoutLineBreaksBytes;
        std::u16string uploadedMsg;
    };
    Kept m_kept;
    std::u16string m_callText;              // adifCall, where it joins parts
    std::array<char16_t, 8> m_date{};       // adifDate: YYYYMMDD
    std::array<char16_t, 10> m_dateSlash{}; // strDateSlash: YYYY/MM/DD
    std::array<char16_t, 4> m_time{};       // adifTime: HHMM
    std::array<int, 3> m_dateChecked{};     // year, month, day of strDate as date_chk read it; 0 when none
    std::array<char, 6> m_rstBytes{};       // adifRst as the service receives it: -32768 at most
    std::array<char, 8> m_dateBytes{};      // adifDate as the service receives it, once checked
    std::array<char, 4> m_timeBytes{};      // adifTime as the service receives it, once checked
    // The mode that mode_chk looked up last and what the mode table gave for it: a log holds runs
    // of QSOs in one mode, and comparing a few units costs less than the lookup.
    struct ModeSeen {
        static constexpr std::size_t kMostUnits = 16; // longer modes are looked up each time
        std::array<char16_t, kMostUnits> text{};
        std::size_t size = kMostUnits + 1; // none yet
        std::optional<std::u16string_view> mode;
    };
    ModeSeen m_modeSeen;
    std::optional<std::u16string_view> submodeOf(std::u16string_view mode); // modeOf, by m_modeSeen
    // load encodes the text columns as it takes them, all in one call into m_loadedBytes (the
    // encoding also finds their line breaks), and a formatter whose value is that column's text as
    // loaded takes those bytes.
    std::array<std::u16string_view, kLoadedCount> m_loadedTexts;    // the texts encoded, by loaded column
    std::array<platform::Windows31JWritten, kLoadedCount> m_loaded; // what the encoding wrote of each, and where
    // Their faults, which nearly every record has none of: emptied only after a record that had one.
    std::array<Fault, kLoadedCount> m_loadedFaults{};
    bool m_loadedFaulty = false;
    bool m_loadedEncoded = false; // m_loadedTexts and m_loaded hold texts; a fast loadKey leaves them empty
    std::string m_loadedBytes;    // only grows
    // The rare case of a loaded text with a control character: where it holds line breaks, the
    // text with each made a blank (in storage) is loaded instead.
    // Loads the first `columns` text columns of m_loaded (the rest empty), the date, time and zone.
    void loadText(const LogRec& rec, std::size_t columns);
    void loadMoment(const LogRec& rec); // the date, time and zone
    bool keyMoment();                   // adifDate and adifTime of keyValues; false where they have a fault
    // adifCall of the call sign's parts: inline, since nearly every call sign is one part alone.
    void joinCall() {
        if (strPrefix.empty() && strSuffix.empty()) {
            adifCall = strCall;
        } else {
            joinParts();
        }
    }
    void joinParts(); // joinCall of a call sign with a prefix or a suffix
    void retakeWithoutLineBreaks(std::size_t k);
    // The faults of the texts that the encoding noted a control character in or stopped at.
    void loadFaults();
    // Sets field to value's bytes: those load made where value is the text it loaded as loadedAs,
    // else value encoded anew.
    Fault bytesOf(std::u16string_view value, std::size_t loadedAs, int column, service_profile::Field field);
    std::array<Encoded, service_profile::kFieldCount> m_bytes; // made by the formatters, by field
    // What formatRecord gives, which the formatters fill field by field. The date, the time and the
    // report are digits and a sign, with nothing to escape.
    AdifRecord m_record = [] {
        AdifRecord record;
        for (std::size_t i = 0; i < record.size(); ++i) {
            record[i].name = service_profile::kFieldNames[i];
        }
        for (const auto digits : {service_profile::kQsoDate, service_profile::kTimeOn, service_profile::kRstSent}) {
            record[digits].plain = true;
        }
        return record;
    }();
};

} // namespace convert
