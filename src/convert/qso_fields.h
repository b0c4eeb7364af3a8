// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The working fields of the QSO being written and the formatters that turn them into the values
// of one upload record. Every length is the byte count of the value's Windows-31J form, because
// that is what the service counts when it reads the posted text.

#include "convert/log_table.h"
#include "platform/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace convert {

inline constexpr std::size_t kQslMessageLength = 54; // characters the service keeps

// One field of an upload record, written on the page as <name:length>value.
struct AdifField {
    std::string_view name;
    std::u16string_view value;
    std::size_t length = 0; // the byte count of value in Windows-31J
    std::string_view bytes; // value in Windows-31J, as the page carries it
};

// The fields of one upload record in the order the record is written: CALL, FREQ, QSO_DATE,
// MODE, TIME_ON, RST_SENT, QSLMSG.
using AdifRecord = std::array<AdifField, 7>;
inline constexpr std::array<std::string_view, 7> kAdifFieldNames{"CALL",    "FREQ",     "QSO_DATE", "MODE",
                                                                 "TIME_ON", "RST_SENT", "QSLMSG"};

// The values of a record that its upload record is made of, as they stand in the export: what
// writing a record straight from the export needs, without copying a value on the way.
struct RecordValues {
    // CALL is prefix/call/suffix, an empty prefix or suffix left out with its '/'.
    std::u16string_view prefix, call, suffix;
    std::u16string_view freq, mode;
    // At most kQslMessageLength code units: the characters uploaded, where none of them is a
    // surrogate and none a line break.
    std::u16string_view msg;
    std::array<char, 8> date{}; // YYYYMMDD and HHMM, in UTC
    std::array<char, 4> time{};
    std::int16_t rst = 0;
};

// The report, date and time of rec as formatRecord makes them, and its texts as written, into
// values; false when formatRecord would refuse the report, the date or the time. The texts are
// not looked at: one that holds a line break, a control character or a character without a
// Windows-31J form (also a surrogate) is formatRecord's to take or refuse.
bool recordValues(const LogRec& rec, RecordValues& values);

// The lengths of the account's two tags, EQSL_USER and EQSL_PSWD.
struct AccountLengths {
    std::size_t user = 0;
    std::size_t password = 0;
};

// What a formatter found that keeps its value from reaching the service as it is written.
struct Fault {
    enum class Kind : std::uint8_t {
        None,
        NotAValue,       // no report, date or time as the column must hold one
        NoWindows31J,    // a character that the page's code page cannot carry
        ControlCharacter // a character that a browser would not post as it is
    };
    Kind kind = Kind::None;
    int column = 0;         // of the export, 1..35; 0 for the account
    char16_t character = 0; // the control character
    bool ok() const { return kind == Kind::None; }
};

struct QsoFields {
    // Working fields, loaded from one record.
    std::u16string strPrefix; // column 1
    std::u16string strCall;   // column 2
    std::u16string strSuffix; // column 3
    std::int16_t intRst = 0;  // column 9
    std::u16string strFreq;   // column 11
    std::u16string strMode;   // column 12
    std::u16string strDate;   // column 14, YYYY/MM/DD
    std::u16string strTime;   // column 15, HH:MM
    std::u16string strZone;   // u"JST" when column 17 is exactly "J", else u"UTC"
    std::u16string strMsg;    // column 34
    std::u16string strDateSlash;

    // Output values.
    std::u16string adifCall;
    std::u16string adifFreq;
    std::u16string adifDate;
    std::u16string adifMode;
    std::u16string adifTime;
    std::int16_t adifRst = 0;
    std::u16string adifMsg;

    // The length of the formatter that ran last: the number between its tag's colon and ">".
    std::size_t strLen = 0;

    // Formats one record: loads the working fields from rec and runs the formatters in their
    // order (call_chk, freq_chk, date_chk, time_chk, mode_chk, rst_chk, msg_chk). Gives the
    // record's fields, which view this object's output values until the next call, or the
    // refusal that names the QSO (intRec, from 1) by its call sign, the column and the value.
    platform::Result<AdifRecord> formatRecord(const LogRec& rec, std::int32_t intRec);

    // The account's lengths (usr_chk, then pass_chk); a refusal never shows the password.
    platform::Result<AccountLengths> formatAccount(const std::u16string& strUsr, const std::u16string& strPwd);

    // The steps of formatRecord and formatAccount. load takes the columns as text, each line
    // break inside a value as one blank, and column 9 as a whole number from -32768 to 32767.
    // Each formatter sets its output values and, where its tag has a computed length, strLen.
    Fault load(const LogRec& rec);
    Fault call_chk();
    Fault freq_chk();
    Fault date_chk(); // a fault unless strDate is written YYYY/MM/DD and is a calendar date
    Fault time_chk(); // a fault unless strTime is written HH:MM, a time of day 00:00 to 23:59
    Fault mode_chk();
    void rst_chk();
    Fault msg_chk();
    Fault usr_chk(const std::u16string& strUsr);
    Fault pass_chk(const std::u16string& strPwd);

    bool isJst() const { return strZone == std::u16string_view(u"JST"); }

private:
    std::u16string m_rstText; // adifRst as the page writes it
    // The Windows-31J form of a value: measuring a value's length is encoding it, so it is
    // encoded once. The room only grows, so that a record's values are encoded without making any.
    struct Encoded {
        std::string room;
        std::size_t size = 0;
        std::string_view bytes() const { return {room.data(), size}; }
    };
    std::array<Encoded, 7> m_bytes; // in the order of AdifRecord
};

} // namespace convert
