// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/qso_fields.h"

#include "convert/text_util.h"
#include "platform/codepage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace convert {

namespace {

// The export's columns that the upload reads, as the user's messages name them.
struct Column {
    int number;
    std::u16string_view name;
    std::u16string_view expected; // what a value of the column must be, where it can be none
};

constexpr Column kPrefix{1, u"プリフィックス", {}};
constexpr Column kCall{2, u"コールサイン", {}};
constexpr Column kSuffix{3, u"サフィックス", {}};
constexpr Column kRst{9, u"RST", u"-32768～32767の整数"};
constexpr Column kFreq{11, u"周波数", {}};
constexpr Column kMode{12, u"モード", {}};
constexpr Column kDate{14, u"日付", u"正しい日付（YYYY/MM/DD）"};
constexpr Column kTime{15, u"時刻", u"正しい時刻（00:00～23:59）"};
constexpr Column kZone{17, u"時間帯", {}};
constexpr Column kMsg{34, u"QSLメッセージ", {}};
constexpr std::array kColumns{kPrefix, kCall, kSuffix, kRst, kFreq, kMode, kDate, kTime, kZone, kMsg};

const Column& columnNumbered(int number) {
    return *std::find_if(kColumns.begin(), kColumns.end(), [number](const Column& c) { return c.number == number; });
}

std::u16string_view text(const LogRec& rec, const Column& c) {
    return rec[static_cast<std::size_t>(c.number - 1)].asText();
}

// Puts text into field. Fields keep their room from record to record, and a value of a record is
// short: setting the length and copying costs less than the general assignment.
void setText(std::u16string& field, std::u16string_view text) {
    field.resize(text.size());
    std::copy(text.begin(), text.end(), field.begin());
}

// A browser that posts the form sends every line break in a field as CR LF, which the counted
// length would not cover, and no field of the upload may hold one: each line break (CR LF, a lone
// CR or a lone LF) becomes one blank before anything is counted.
void loadText(std::u16string& field, std::u16string_view written) {
    // Copied and looked through in one pass: values are short, and the field's room is reused.
    const auto isBreak = [](char16_t c) { return (c == u'\r') | (c == u'\n'); };
    const std::size_t n = written.size();
    field.resize(n);
    char16_t* const to = field.data();
    const char16_t* const from = written.data();
    bool breaks = false;
    std::size_t i = 0;
    for (; i + kUnitBlock <= n; i += kUnitBlock) {
        breaks |= anyInBlock(from + i, isBreak);
        std::memcpy(to + i, from + i, kUnitBlock * sizeof(char16_t));
    }
    for (; i < n; ++i) {
        to[i] = from[i];
        breaks |= isBreak(from[i]);
    }
    if (!breaks) {
        return;
    }
    auto at = std::find_if(field.begin(), field.end(), isBreak);
    auto out = at;
    for (auto in = at; in != field.end(); ++in, ++out) {
        if (*in == u'\r' && in + 1 != field.end() && in[1] == u'\n') {
            ++in;
        }
        *out = isBreak(*in) ? u' ' : *in;
    }
    field.erase(out, field.end());
}

// Puts value's Windows-31J form into out; or gives the fault of its column: first a control
// character, then a character that has no such form.
template <typename Encoded> Fault encode(std::u16string_view value, int column, Encoded& out) {
    if (const auto c = controlCharacterIn(value)) {
        return {Fault::Kind::ControlCharacter, column, *c};
    }
    if (out.room.size() < 2 * value.size()) {
        out.room.resize(2 * value.size()); // never more than two bytes a code unit
    }
    const auto written = platform::writeWindows31J(value, out.room.data());
    out.size = written.value_or(0);
    return written ? Fault{} : Fault{Fault::Kind::NoWindows31J, column, 0};
}

// The byte count of an account value's Windows-31J form into length, or what keeps it from one.
Fault measureAccount(std::u16string_view value, std::size_t& length) {
    if (const auto c = controlCharacterIn(value)) {
        return {Fault::Kind::ControlCharacter, 0, *c};
    }
    const auto count = platform::windows31JByteCount(value);
    if (!count) {
        return {Fault::Kind::NoWindows31J, 0, 0};
    }
    length = *count;
    return {};
}

// Field positions in AdifRecord.
enum FieldIndex : std::size_t { kCallField, kFreqField, kDateField, kModeField, kTimeField, kRstField, kMsgField };

// The first count characters of text, or all of it when it is shorter.
std::u16string_view left(std::u16string_view text, std::size_t count) {
    return text.substr(0, std::min(count, text.size()));
}

// The last count characters of text, or all of it when it is shorter.
std::u16string_view right(std::u16string_view text, std::size_t count) {
    return text.substr(text.size() - std::min(count, text.size()));
}

// Reads the kCount units at text[at] as the decimal number they write into value; false when one
// of them is no ASCII digit. The caller has checked that text holds them.
template <std::size_t kCount> bool digitsAt(std::u16string_view text, std::size_t at, int& value) {
    unsigned number = 0;
    bool digits = true;
    for (std::size_t i = 0; i < kCount; ++i) {
        const unsigned digit = static_cast<unsigned>(text[at + i]) - u'0'; // above 9 for any other unit
        digits &= digit <= 9;
        number = number * 10 + digit;
    }
    value = static_cast<int>(number);
    return digits;
}

bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Writes value as width decimal digits at out, with leading zeros; gives the end.
template <typename Char> Char* writeDigits(Char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<Char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

struct Date {
    int year, month, day;
};

// The date written exactly as YYYY/MM/DD (each letter one ASCII digit), where it is a calendar date.
std::optional<Date> dateOf(std::u16string_view written) {
    Date date{};
    if (written.size() != 10 || written[4] != u'/' || written[7] != u'/' ||
        !(digitsAt<4>(written, 0, date.year) & digitsAt<2>(written, 5, date.month) &
          digitsAt<2>(written, 8, date.day))) {
        return std::nullopt;
    }
    if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > daysInMonth(date.year, date.month)) {
        return std::nullopt;
    }
    return date;
}

struct Time {
    int hour, minute;
};

// The time written exactly as HH:MM (each letter one ASCII digit), where it is a time of day.
std::optional<Time> timeOf(std::u16string_view written) {
    Time time{};
    if (written.size() != 5 || written[2] != u':' ||
        !(digitsAt<2>(written, 0, time.hour) & digitsAt<2>(written, 3, time.minute))) {
        return std::nullopt;
    }
    if (time.hour > 23 || time.minute > 59) {
        return std::nullopt;
    }
    return time;
}

// JST is UTC+9: takes nine hours off the moment, moving to the day before where needed.
void moveJstToUtc(Date& date, Time& time) {
    time.hour -= 9;
    if (time.hour < 0) {
        time.hour += 24;
        if (--date.day == 0) {
            if (--date.month == 0) {
                date.month = 12;
                --date.year;
            }
            date.day =
                date.year >= 1 ? daysInMonth(date.year, date.month) : 31; // 31 December of the year before year 1
        }
    }
}

// The moment as the upload writes it: YYYYMMDD at date, HHMM at time.
template <typename Char> void writeMoment(const Date& date, const Time& time, Char* dateOut, Char* timeOut) {
    writeDigits(writeDigits(writeDigits(dateOut, date.year, 4), date.month, 2), date.day, 2);
    writeDigits(writeDigits(timeOut, time.hour, 2), time.minute, 2);
}

// A report as the 16-bit integer the upload writes, only where that keeps its value: no rounding
// of 59.5 to 60, no wrapping of 40000.
std::optional<std::int16_t> reportOf(const LogValue& value) {
    // One to five ASCII digits, as nearly every report is written, are read as they stand.
    if (const std::u16string_view text = value.asText(); !text.empty() && text.size() <= 5) {
        unsigned number = 0;
        bool digits = true;
        for (const char16_t c : text) {
            const unsigned digit = static_cast<unsigned>(c) - u'0'; // above 9 for any other unit
            digits &= digit <= 9;
            number = number * 10 + digit;
        }
        if (digits) {
            return number <= 32767 ? std::optional<std::int16_t>(static_cast<std::int16_t>(number)) : std::nullopt;
        }
    }
    const auto rst = value.asNumber();
    if (!rst || *rst != std::trunc(*rst) || *rst < -32768.0 || *rst > 32767.0) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(*rst);
}

bool isJstZone(const LogRec& rec) {
    return text(rec, kZone) == std::u16string_view(u"J");
}

std::u16string refusalText(const Fault& fault, const LogRec& rec, std::int32_t intRec, std::u16string_view call) {
    const Column& c = columnNumbered(fault.column);
    std::u16string message = decimalText(intRec) + u"件目のQSO（コールサイン「" + shownText(call) + u"」）の" +
                             std::u16string(c.name) + u"（" + decimalText(c.number) + u"列目）";
    switch (fault.kind) {
    case Fault::Kind::NotAValue:
        message += u"「" + shownText(text(rec, c)) + u"」は" + std::u16string(c.expected) + u"ではありません。";
        break;
    case Fault::Kind::NoWindows31J:
        message += u"にWindows-31Jで表せない文字があります。";
        break;
    case Fault::Kind::ControlCharacter:
        message += u"に制御文字（" + codePointText(fault.character) + u"）があります。";
        break;
    case Fault::Kind::None:
        break;
    }
    return message;
}

// The account is named, never shown: the password must not appear in a message.
platform::Failure accountRefusal(std::u16string_view name, const Fault& fault) {
    return {std::u16string(name) + (fault.kind == Fault::Kind::ControlCharacter
                                        ? u"に制御文字があります。"
                                        : u"にWindows-31Jで表せない文字があります。")};
}

} // namespace

platform::Result<AdifRecord> QsoFields::formatRecord(const LogRec& rec, std::int32_t intRec) {
    AdifRecord record;
    auto take = [&](FieldIndex i, std::u16string_view value) {
        record[i] = {kAdifFieldNames[i], value, m_bytes[i].size, m_bytes[i].bytes()};
    };
    Fault fault = load(rec);
    // All formatters share strLen, so each field is taken as soon as its formatter ran.
    if (fault.ok() && (fault = call_chk()).ok()) {
        take(kCallField, adifCall);
    }
    if (fault.ok() && (fault = freq_chk()).ok()) {
        take(kFreqField, adifFreq);
    }
    // time_chk moves the date too, for a JST record. Both are ASCII digits, so they always encode.
    if (fault.ok() && (fault = date_chk()).ok() && (fault = time_chk()).ok() &&
        (fault = encode(adifDate, kDate.number, m_bytes[kDateField])).ok() &&
        (fault = encode(adifTime, kTime.number, m_bytes[kTimeField])).ok()) {
        take(kDateField, adifDate);
        take(kTimeField, adifTime);
    }
    if (fault.ok() && (fault = mode_chk()).ok()) {
        take(kModeField, adifMode);
    }
    if (fault.ok()) {
        rst_chk();
        fault = encode(m_rstText, kRst.number, m_bytes[kRstField]);
        take(kRstField, m_rstText);
    }
    if (fault.ok() && (fault = msg_chk()).ok()) {
        take(kMsgField, adifMsg);
    }
    if (!fault.ok()) {
        return platform::Failure{refusalText(fault, rec, intRec, strCall)};
    }
    return record;
}

platform::Result<AccountLengths> QsoFields::formatAccount(const std::u16string& strUsr, const std::u16string& strPwd) {
    AccountLengths lengths;
    if (const Fault fault = usr_chk(strUsr); !fault.ok()) {
        return accountRefusal(u"ユーザー名（コールサイン）", fault);
    }
    lengths.user = strLen;
    if (const Fault fault = pass_chk(strPwd); !fault.ok()) {
        return accountRefusal(u"パスワード", fault);
    }
    lengths.password = strLen;
    return lengths;
}

Fault QsoFields::load(const LogRec& rec) {
    loadText(strPrefix, text(rec, kPrefix));
    loadText(strCall, text(rec, kCall));
    loadText(strSuffix, text(rec, kSuffix));
    loadText(strFreq, text(rec, kFreq));
    loadText(strMode, text(rec, kMode));
    setText(strDate, text(rec, kDate));
    setText(strTime, text(rec, kTime));
    using namespace std::string_view_literals;
    const std::u16string_view zone = isJstZone(rec) ? u"JST"sv : u"UTC"sv;
    if (strZone != zone) {
        strZone.assign(zone);
    }
    loadText(strMsg, text(rec, kMsg));

    const auto rst = reportOf(rec[static_cast<std::size_t>(kRst.number - 1)]);
    intRst = rst.value_or(0);
    return rst ? Fault{} : Fault{Fault::Kind::NotAValue, kRst.number, 0};
}

Fault QsoFields::call_chk() {
    adifCall.clear();
    if (!strPrefix.empty()) {
        adifCall += strPrefix;
        adifCall += u'/';
    }
    adifCall += strCall;
    if (!strSuffix.empty()) {
        adifCall += u'/';
        adifCall += strSuffix;
    }
    Fault fault = encode(adifCall, kCall.number, m_bytes[kCallField]);
    strLen = m_bytes[kCallField].size;
    // A refusal names the column at fault: the part that holds the character.
    for (const auto& [part, column] : {std::pair{std::u16string_view(strPrefix), kPrefix.number},
                                       std::pair{std::u16string_view(strCall), kCall.number},
                                       std::pair{std::u16string_view(strSuffix), kSuffix.number}}) {
        if (fault.ok()) {
            break;
        }
        if (const auto c = controlCharacterIn(part)) {
            return {Fault::Kind::ControlCharacter, column, *c};
        }
        if (!platform::windows31JByteCount(part)) {
            return {Fault::Kind::NoWindows31J, column, 0};
        }
    }
    return fault;
}

Fault QsoFields::freq_chk() {
    setText(adifFreq, strFreq);
    const Fault fault = encode(adifFreq, kFreq.number, m_bytes[kFreqField]);
    strLen = m_bytes[kFreqField].size;
    return fault;
}

Fault QsoFields::date_chk() {
    const std::u16string_view date = strDate;
    const std::u16string_view year = left(date, 4);
    const std::u16string_view tail = right(date, 5);
    const std::u16string_view month = left(tail, 2);
    const std::u16string_view day = right(tail, 2);
    char16_t cut[10];
    char16_t* end = std::copy(year.begin(), year.end(), cut);
    end = std::copy(month.begin(), month.end(), end);
    end = std::copy(day.begin(), day.end(), end);
    setText(adifDate, {cut, end});
    char16_t slashed[12];
    end = std::copy(year.begin(), year.end(), slashed);
    *end++ = u'/';
    end = std::copy(month.begin(), month.end(), end);
    *end++ = u'/';
    end = std::copy(day.begin(), day.end(), end);
    setText(strDateSlash, {slashed, end});

    // The cuts look only at positions: of 20010503 they would make 2001/10/03. Only the written
    // form YYYY/MM/DD is taken as a date.
    return dateOf(strDate) ? Fault{} : Fault{Fault::Kind::NotAValue, kDate.number, 0};
}

Fault QsoFields::time_chk() {
    const std::u16string_view hour2 = left(strTime, 2);
    const std::u16string_view minute2 = right(strTime, 2);
    char16_t cut[4];
    setText(adifTime, {cut, std::copy(minute2.begin(), minute2.end(), std::copy(hour2.begin(), hour2.end(), cut))});

    // The cuts would make 1256 of 12:34:56 and 1245 of 123:45: only HH:MM is taken as a time.
    auto time = timeOf(strTime);
    if (!time) {
        return {Fault::Kind::NotAValue, kTime.number, 0};
    }
    // The date, which date_chk has made and checked; without one there is no moment to move.
    auto date = dateOf(strDateSlash);
    if (!isJst() || !date) {
        return {};
    }
    moveJstToUtc(*date, *time);
    char16_t moved[12];
    writeMoment(*date, *time, moved + 4, moved);
    setText(adifTime, {moved, 4});
    setText(adifDate, {moved + 4, 8});
    return {};
}

Fault QsoFields::mode_chk() {
    setText(adifMode, strMode);
    const Fault fault = encode(adifMode, kMode.number, m_bytes[kModeField]);
    strLen = m_bytes[kModeField].size;
    return fault;
}

void QsoFields::rst_chk() {
    adifRst = intRst;
    char digits[8];
    char* const end = std::to_chars(digits, digits + sizeof digits, adifRst).ptr;
    m_rstText.resize(static_cast<std::size_t>(end - digits));
    std::copy(digits, end, m_rstText.begin());
    strLen = m_rstText.size();
}

Fault QsoFields::msg_chk() {
    // Characters, not UTF-16 code units: a pair of surrogates is one character and is never cut.
    // The page's field value stands between ASCII quotation marks, so each of them becomes U+FF02.
    adifMsg.resize(std::min(strMsg.size(), 2 * kQslMessageLength));
    std::size_t end = 0;
    if (strMsg.size() <= kQslMessageLength) { // no more characters than code units: all are taken
        end = strMsg.size();
        // Blocks without a quotation mark are copied as they are.
        const auto isQuote = [](char16_t c) { return c == u'"'; };
        std::size_t i = 0;
        for (; i + kUnitBlock <= end && !anyInBlock(strMsg.data() + i, isQuote); i += kUnitBlock) {
            std::memcpy(adifMsg.data() + i, strMsg.data() + i, kUnitBlock * sizeof(char16_t));
        }
        std::replace_copy(strMsg.begin() + static_cast<std::ptrdiff_t>(i), strMsg.end(),
                          adifMsg.begin() + static_cast<std::ptrdiff_t>(i), u'"', u'\uFF02');
    }
    for (std::size_t taken = 0; end < strMsg.size() && taken < kQslMessageLength; ++taken) {
        const char16_t c = strMsg[end];
        adifMsg[end++] = c == u'"' ? u'\uFF02' : c;
        if (c >= 0xD800 && c <= 0xDBFF && end < strMsg.size() && strMsg[end] >= 0xDC00 && strMsg[end] <= 0xDFFF) {
            adifMsg[end] = strMsg[end];
            ++end;
        }
    }
    adifMsg.resize(end);
    // Only what is uploaded counts: a character after the cut is dropped with the rest.
    const Fault fault = encode(adifMsg, kMsg.number, m_bytes[kMsgField]);
    strLen = m_bytes[kMsgField].size;
    return fault;
}

// The account's bytes are not kept: the password would stay in memory after the page is written.
Fault QsoFields::usr_chk(const std::u16string& strUsr) {
    return measureAccount(strUsr, strLen);
}

Fault QsoFields::pass_chk(const std::u16string& strPwd) {
    return measureAccount(strPwd, strLen);
}

bool recordValues(const LogRec& rec, RecordValues& values) {
    const auto rst = reportOf(rec[static_cast<std::size_t>(kRst.number - 1)]);
    auto date = dateOf(text(rec, kDate));
    auto time = timeOf(text(rec, kTime));
    if (!rst || !date || !time) {
        return false;
    }
    if (isJstZone(rec)) {
        moveJstToUtc(*date, *time);
    }
    writeMoment(*date, *time, values.date.data(), values.time.data());
    values.rst = *rst;
    values.prefix = text(rec, kPrefix);
    values.call = text(rec, kCall);
    values.suffix = text(rec, kSuffix);
    values.freq = text(rec, kFreq);
    values.mode = text(rec, kMode);
    values.msg = left(text(rec, kMsg), kQslMessageLength);
    return true;
}

} // namespace convert
