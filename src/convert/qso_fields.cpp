// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/qso_fields.h"

#include "service/adif_tables.h"

#include "convert/service_profile.h"
#include "convert/text_util.h"
#include "platform/codepage.h"
#include "platform/blocks.h"
#include "platform/text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

namespace convert {

using service::modeOf;

namespace {

namespace profile = service_profile;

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
static_assert(std::all_of(kColumns.begin(), kColumns.end(), [](const Column& c) { return isKeptColumn(c.number); }),
              "the record table keeps every column the upload reads");

// The text columns that load encodes, in the order of their places in QsoFields::m_loadedTexts.
constexpr std::array kTaken{&kPrefix, &kCall, &kSuffix, &kFreq, &kMode, &kMsg};

// The slots of the key's columns, from the prefix to the zone, which the table keeps one after
// another; the message lies beyond them.
constexpr std::pair kKeyRunSlots{LogRec::slotOf(kPrefix.number), LogRec::slotOf(kZone.number)};
static_assert(std::all_of(kColumns.begin(), kColumns.end(),
                          [](const Column& c) {
                              const std::size_t slot = LogRec::slotOf(c.number);
                              return (slot >= kKeyRunSlots.first && slot <= kKeyRunSlots.second) ==
                                     (c.number != kMsg.number);
                          }),
              "every column of the key lies in the run, the message beyond it");

// Whether every unit of text is printable ASCII (U+0020 to U+007E), a block at a time (vectorised);
// a text of a block or more ends with the block of its last units, overlapping the one before.
bool isPrintableAscii(std::u16string_view text) {
    const auto notPrintable = [](char16_t u) { return (u < 0x20) | (u > 0x7E); };
    constexpr std::size_t kBlock = platform::kBlockUnits<char16_t>;
    if (text.size() < kBlock) {
        bool printable = true;
        for (const char16_t u : text) {
            printable &= !notPrintable(u);
        }
        return printable;
    }
    for (std::size_t i = 0; i + kBlock < text.size(); i += kBlock) {
        if (platform::anyInBlock(text.data() + i, notPrintable)) {
            return false;
        }
    }
    return !platform::anyInBlock(text.data() + text.size() - kBlock, notPrintable);
}

const Column& columnNumbered(int number) {
    return *std::find_if(kColumns.begin(), kColumns.end(), [number](const Column& c) { return c.number == number; });
}

std::u16string_view text(const LogRec& rec, const Column& c) {
    return rec.column(c.number).asText();
}

// The same for a column named at compile time.
template <const Column& c> std::u16string_view text(const LogRec& rec) {
    return rec.keptText(LogRec::slotOf(c.number));
}

// A browser that posts the form sends every line break in a field as CR LF, which the counted
// length would not cover, and no field of the upload may hold one: each line break (CR LF, a lone
// CR or a lone LF) becomes one blank before anything is counted. Gives written itself where it
// holds none, else the text made in storage.
std::u16string_view withoutLineBreaks(std::u16string_view written, std::u16string& storage) {
    const auto isBreak = [](char16_t c) { return c == u'\r' || c == u'\n'; };
    const auto at = std::find_if(written.begin(), written.end(), isBreak);
    if (at == written.end()) {
        return written;
    }
    storage.assign(written.begin(), at);
    for (auto in = at; in != written.end(); ++in) {
        if (*in == u'\r' && in + 1 != written.end() && in[1] == u'\n') {
            ++in;
        }
        storage += isBreak(*in) ? u' ' : *in;
    }
    return storage;
}

// The fault of the value that writeCheckedWindows31J stopped at or noted a control character
// in: first a control character, then a character that has no Windows-31J form. The encoder notes
// a control character in its vectorised pass; only then is one looked for, and named, in the text
// (the whole of it where the encoding stopped early). Out of line, as it is rare: the encoding of
// every value keeps fewer registers for it.
[[gnu::noinline]] Fault faultIn(std::u16string_view value, int column, const platform::Windows31JWritten& written) {
    if (const auto c = controlCharacterIn(value)) {
        return {Fault::Kind::ControlCharacter, column, *c};
    }
    return written.converted() ? Fault{} : Fault{Fault::Kind::NoWindows31J, column, 0};
}

// The fault of a value as writeCheckedWindows31J wrote it; none for nearly every value.
inline Fault faultOf(std::u16string_view value, int column, const platform::Windows31JWritten& written) {
    return written.control || !written.converted() ? faultIn(value, column, written) : Fault{};
}

[[gnu::noinline]] void growFor(std::size_t units, std::string& buffer) {
    buffer.resize(2 * units); // never more than two bytes a code unit
}

// Puts value's Windows-31J form into out; or gives the fault of its column (faultOf).
Fault encode(std::u16string_view value, int column, QsoFields::Encoded& out) {
    if (out.buffer.size() < 2 * value.size()) { // the buffers only grow
        growFor(value.size(), out.buffer);
    }
    const platform::Windows31JWritten written = platform::writeCheckedWindows31J(value, out.buffer.data());
    out.size = written.size;
    out.markup = written.markup;
    return faultOf(value, column, written);
}

// The date and time once checked are ASCII digits, which are their own bytes in Windows-31J: a fast
// path narrows them straight into the record's bytes, past the encoder, N at a time (unrolled).
template <std::size_t N> std::string_view narrowedDigits(std::u16string_view digits, std::array<char, N>& out) {
    char16_t wide[N]; // a copy of fixed size, which the compiler narrows in a few vector instructions
    std::memcpy(wide, digits.data(), sizeof wide);
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = static_cast<char>(wide[i]);
    }
    return {out.data(), N};
}

// The first count characters of text, or all of it when it is shorter.
std::u16string_view left(std::u16string_view text, std::size_t count) {
    return text.substr(0, std::min(count, text.size()));
}

// The last count characters of text, or all of it when it is shorter.
std::u16string_view right(std::u16string_view text, std::size_t count) {
    return text.substr(text.size() - std::min(count, text.size()));
}

// Reads the count units at text[at] as the decimal number they write into value; false when one
// of them is no ASCII digit. The caller has checked that text holds them. The count is fixed at
// compile time, so that the reading is unrolled in place (inlined whatever the compiler weighs:
// as a call, a date's three readings cost more than the rest of its check).
template <std::size_t count>
[[gnu::always_inline]] inline bool digitsAt(std::u16string_view text, std::size_t at, int& value) {
    // A view made in place, not by substr: the caller has checked the bounds once already.
    const auto number = platform::digitsValue({text.data() + at, count}, count);
    value = static_cast<int>(number.value_or(0));
    return number.has_value();
}

bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The days of each month in a year that is no leap year.
constexpr int kDaysOfMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int daysInMonth(int y, int m) {
    return m == 2 && isLeapYear(y) ? 29 : kDaysOfMonth[m - 1];
}

// "00" to "99", two units each: a pair of digits is one copy from here, not a division.
constexpr auto kDigitPairs = [] {
    std::array<char16_t, 200> pairs{};
    for (unsigned n = 0; n < 100; ++n) {
        pairs[2 * n] = static_cast<char16_t>(u'0' + n / 10);
        pairs[2 * n + 1] = static_cast<char16_t>(u'0' + n % 10);
    }
    return pairs;
}();

// A calendar field as the upload writes it: width digits (2 or 4) at out, with leading zeros;
// gives the end. value is never negative (the earliest is the year 0, the day before 0001/01/01)
// and has at most width digits.
template <int width> char16_t* zeroPadded(char16_t* out, int value) {
    static_assert(width == 2 || width == 4);
    auto rest = static_cast<unsigned>(value);
    if constexpr (width == 4) {
        out = zeroPadded<2>(out, static_cast<int>(rest / 100));
        rest %= 100;
    }
    std::memcpy(out, &kDigitPairs[2 * rest], 2 * sizeof(char16_t));
    return out + 2;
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
void writeMoment(const Date& date, const Time& time, char16_t* dateOut, char16_t* timeOut) {
    zeroPadded<2>(zeroPadded<2>(zeroPadded<4>(dateOut, date.year), date.month), date.day);
    zeroPadded<2>(zeroPadded<2>(timeOut, time.hour), time.minute);
}

// A report as the 16-bit integer the upload writes, only where that keeps its value: no rounding
// of 59.5 to 60, no wrapping of 40000.
std::optional<std::int16_t> reportOf(const LogValue& value) {
    // One to five ASCII digits, as nearly every report is written, are read as they stand.
    if (const auto number = platform::digitsValue(value.asText(), 5)) {
        return *number <= 32767 ? std::optional<std::int16_t>(static_cast<std::int16_t>(*number)) : std::nullopt;
    }
    const auto rst = value.asNumber();
    if (!rst || *rst != std::trunc(*rst) || *rst < -32768.0 || *rst > 32767.0) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(*rst);
}

bool isJstZone(const LogRec& rec) {
    const std::u16string_view zone = text<kZone>(rec);
    return zone.size() == 1 && zone[0] == u'J';
}

[[gnu::noinline]] std::u16string refusalText(const Fault& fault, const LogRec& rec, std::int32_t intRec,
                                             std::u16string_view call) {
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

// Flattened: the formatters and their helpers are inlined into this one function, since a call to
// each would cost as much as most of them do (the refusal's text, which is rare, stays a call).
[[gnu::flatten]] platform::Result<const AdifRecord*> QsoFields::formatRecord(const LogRec& rec, std::int32_t intRec) {
    Fault fault = load(rec);
    if (fault.ok()) {
        fault = call_chk();
    }
    if (fault.ok()) {
        fault = freq_chk();
    }
    // time_chk moves the date too, for a JST record. Both are ASCII digits then.
    if (fault.ok() && (fault = date_chk()).ok() && (fault = time_chk()).ok()) {
        m_record[profile::kQsoDate].value = narrowedDigits(adifDate, m_dateBytes);
        m_record[profile::kTimeOn].value = narrowedDigits(adifTime, m_timeBytes);
    }
    if (fault.ok()) {
        fault = mode_chk();
    }
    if (fault.ok()) {
        rst_chk();
        fault = msg_chk();
    }
    if (!fault.ok()) {
        return platform::Failure{refusalText(fault, rec, intRec, strCall)};
    }
    // The formatters filled the record in place: it is copied nowhere on its way to the writer.
    AdifField& submode = m_record[profile::kSubmode];
    submode.name = submode.value.empty() ? std::string_view() : profile::kFieldNames[profile::kSubmode];
    return &m_record;
}

platform::Result<AdifAccount> QsoFields::formatAccount(std::u16string_view strUsr, std::u16string_view strPwd) {
    AdifAccount account;
    Encoded bytes;
    if (const Fault fault = encode(strUsr, 0, bytes); !fault.ok()) {
        return accountRefusal(u"ユーザー名（コールサイン）", fault);
    }
    account.user = bytes.bytes();
    if (const Fault fault = encode(strPwd, 0, bytes); !fault.ok()) {
        return accountRefusal(u"パスワード", fault);
    }
    account.password = bytes.bytes();
    std::fill(bytes.buffer.begin(), bytes.buffer.end(), '\0'); // the password's bytes are not left behind
    return account;
}

void QsoFields::loadText(const LogRec& rec, std::size_t columns) {
    // The text columns encoded together, in one call: a control character in their bytes (a line
    // break among them) is rare, and only then is a text looked at for line breaks.
    static constexpr auto kTakenSlots = [] {
        std::array<std::size_t, kLoadedCount> slots{};
        for (std::size_t k = 0; k < kLoadedCount; ++k) {
            slots[k] = LogRec::slotOf(kTaken[k]->number);
        }
        return slots;
    }();
    std::array<std::u16string_view, kLoadedCount>& texts = m_loadedTexts;
    std::size_t units = 0;
    for (std::size_t k = 0; k < kLoadedCount; ++k) {
        texts[k] = k < columns ? rec.keptText(kTakenSlots[k]) : std::u16string_view();
        units += texts[k].size();
    }
    if (m_loadedBytes.size() < 2 * units) { // never more than two bytes a code unit
        growFor(units, m_loadedBytes);
    }
    // The results go where they stay, so that a record makes no array of them afresh.
    const bool noted = platform::writeCheckedWindows31J(texts, m_loadedBytes.data(), m_loaded);
    m_loadedEncoded = true;
    if (m_loadedFaulty) {
        m_loadedFaults.fill({});
        m_loadedFaulty = false;
    }
    if (noted) {
        loadFaults();
        m_loadedFaulty = true;
    }
    strPrefix = texts[kLoadedPrefix];
    strCall = texts[kLoadedCall];
    strSuffix = texts[kLoadedSuffix];
    strFreq = texts[kLoadedFreq];
    strMode = texts[kLoadedMode];
    strMsg = texts[kLoadedMsg];
    loadMoment(rec);
}

void QsoFields::loadMoment(const LogRec& rec) {
    strDate = text<kDate>(rec);
    strTime = text<kTime>(rec);
    using namespace std::string_view_literals; // views of a known length: no length counted at run time
    strZone = isJstZone(rec) ? u"JST"sv : u"UTC"sv;
}

Fault QsoFields::load(const LogRec& rec) {
    loadText(rec, kLoadedCount);
    const auto rst = reportOf(rec.keptValue(LogRec::slotOf(kRst.number)));
    intRst = rst.value_or(0);
    return rst ? Fault{} : Fault{Fault::Kind::NotAValue, kRst.number, 0};
}

void QsoFields::loadKey(const LogRec& rec) {
    static_assert(kLoadedMsg == kLoadedCount - 1, "the message is the last column loaded");
    intRst = 0;
    // Fast path: the usual record's values from the prefix to the zone are printable ASCII, looked
    // at in one block scan as the table keeps them, one after another. Such text has a Windows-31J
    // form and no control character, so its encoding has no fault to find: it is not encoded, and
    // a formatter that wants its bytes encodes them anew (no loaded text is its value then).
    if (!isPrintableAscii(rec.keptTexts(kKeyRunSlots.first, kKeyRunSlots.second))) {
        loadText(rec, kLoadedMsg); // the message stays empty
        return;
    }
    if (m_loadedEncoded) {
        m_loadedTexts.fill({});
        m_loaded.fill({});
        m_loadedEncoded = false;
    }
    if (m_loadedFaulty) {
        m_loadedFaults.fill({});
        m_loadedFaulty = false;
    }
    strPrefix = text<kPrefix>(rec);
    strCall = text<kCall>(rec);
    strSuffix = text<kSuffix>(rec);
    strFreq = text<kFreq>(rec);
    strMode = text<kMode>(rec);
    strMsg = {};
    loadMoment(rec);
}

bool QsoFields::keyValues(const LogRec& rec) {
    loadKey(rec);         // neither the report nor the message keeps a key from being made
    if (m_loadedFaulty) { // a fault, or a line break taken as a blank: the formatters tell
        return call_chk().ok() && freq_chk().ok() && date_chk().ok() && time_chk().ok() && mode_chk().ok();
    }
    // Texts without a fault make a call sign, frequency and mode without one (each character's form
    // is its own): only the date and the time are left to check.
    joinCall();
    adifFreq = strFreq;
    adifMode = strMode;
    return keyMoment();
}

namespace {

// Four units of a date or time as one word, the first lowest (x86-64, where this program runs).
static_assert(std::endian::native == std::endian::little);
using FourUnits = std::uint64_t;
constexpr FourUnits kEachUnit = 0x0001000100010001u;

FourUnits fourUnits(const char16_t* p) {
    FourUnits w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The two units at p beside the two at q.
FourUnits twoAndTwoUnits(const char16_t* p, const char16_t* q) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, p, sizeof low);
    std::memcpy(&high, q, sizeof high);
    return low | (FourUnits{high} << 32);
}

// Not 0 where a unit of w is no ASCII digit: a unit is one when its bits above the low four are
// 0x003 and adding 6 to the low four leaves them so.
constexpr FourUnits notDigits(FourUnits w) {
    constexpr FourUnits kHigh = kEachUnit * 0xFFF0;
    constexpr FourUnits kDigit = kEachUnit * 0x30;
    return ((w & kHigh) ^ kDigit) | (((w + kEachUnit * 6) & kHigh) ^ kDigit);
}

// The value of the N digits at p.
template <std::size_t N> int valueOfDigits(const char16_t* p) {
    int value = 0;
    for (std::size_t i = 0; i < N; ++i) {
        value = value * 10 + (p[i] - u'0');
    }
    return value;
}

} // namespace

bool QsoFields::keyMoment() {
    // As date_chk and time_chk make them where both are written as they must be (YYYY/MM/DD, a
    // calendar date, and HH:MM, a time of day), but read once as numbers and written once, the
    // digits checked four at a time, in three words: a run keys every QSO of the log.
    const char16_t* const d = strDate.data();
    const char16_t* const t = strTime.data();
    if (strDate.size() != 10 || strTime.size() != 5 || d[4] != u'/' || d[7] != u'/' || t[2] != u':') {
        return false;
    }
    const FourUnits year = fourUnits(d);
    const FourUnits monthDay = twoAndTwoUnits(d + 5, d + 8);
    const FourUnits hourMinute = twoAndTwoUnits(t, t + 3);
    if ((notDigits(year) | notDigits(monthDay) | notDigits(hourMinute)) != 0) {
        return false;
    }
    const int month = valueOfDigits<2>(d + 5);
    const int day = valueOfDigits<2>(d + 8);
    const int hour = valueOfDigits<2>(t);
    const int minute = valueOfDigits<2>(t + 3);
    // The year is read as a number only where it counts: 0000 is no year, and only a 29 February
    // asks whether its year is a leap year.
    if (year == kEachUnit * u'0' || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 ||
        (day > kDaysOfMonth[month - 1] && !(month == 2 && day == 29 && isLeapYear(valueOfDigits<4>(d))))) {
        return false;
    }
    // Fast path: the digits as written, where the move to UTC leaves them (all but the hour, and
    // the day but for the first of a month): no number is written anew.
    std::memcpy(m_date.data(), &year, sizeof year);
    std::memcpy(m_date.data() + 4, &monthDay, sizeof monthDay);
    std::memcpy(m_time.data(), &hourMinute, sizeof hourMinute);
    if (isJst()) {
        if (hour >= 9 || day > 1) {
            zeroPadded<2>(m_time.data(), hour >= 9 ? hour - 9 : hour + 24 - 9);
            zeroPadded<2>(m_date.data() + 6, hour >= 9 ? day : day - 1);
        } else {
            Date date{valueOfDigits<4>(d), month, day};
            Time time{hour, minute};
            moveJstToUtc(date, time);
            writeMoment(date, time, m_date.data(), m_time.data());
        }
    }
    adifDate = {m_date.data(), m_date.size()};
    adifTime = {m_time.data(), m_time.size()};
    return true;
}

void QsoFields::loadFaults() {
    for (std::size_t k = 0; k < kLoadedCount; ++k) {
        m_loadedFaults[k] = faultOf(m_loadedTexts[k], kTaken[k]->number, m_loaded[k]);
        if (m_loadedFaults[k].kind == Fault::Kind::ControlCharacter) {
            retakeWithoutLineBreaks(k);
        }
    }
}

void QsoFields::retakeWithoutLineBreaks(std::size_t k) {
    platform::Windows31JWritten& loaded = m_loaded[k];
    std::u16string_view& text = m_loadedTexts[k];
    if (const auto without = withoutLineBreaks(text, m_kept.withoutLineBreaks[k]); without.data() != text.data()) {
        Encoded& bytes = m_kept.withoutLineBreaksBytes[k];
        text = without;
        m_loadedFaults[k] = encode(text, kTaken[k]->number, bytes);
        loaded.bytes = bytes.buffer.data();
        loaded.size = bytes.size;
        loaded.markup = bytes.markup;
    }
}

// Inlined into each formatter, where the column and the field are constants.
[[gnu::always_inline]] inline Fault QsoFields::bytesOf(std::u16string_view value, std::size_t loadedAs, int column,
                                                       profile::Field field) {
    // The texts load took stay where they are until the next load, so the same characters at the
    // same place are the same text.
    if (const std::u16string_view loadedText = m_loadedTexts[loadedAs];
        loadedText.data() == value.data() && loadedText.size() == value.size()) {
        const platform::Windows31JWritten& loaded = m_loaded[loadedAs];
        m_record[field].value = loaded.written();
        m_record[field].plain = !loaded.markup;
        return m_loadedFaults[loadedAs];
    }
    const Fault fault = encode(value, column, m_bytes[field]);
    m_record[field].value = m_bytes[field].bytes();
    m_record[field].plain = !m_bytes[field].markup;
    return fault;
}

void QsoFields::joinParts() {
    m_callText.clear();
    if (!strPrefix.empty()) {
        m_callText += strPrefix;
        m_callText += u'/';
    }
    m_callText += strCall;
    if (!strSuffix.empty()) {
        m_callText += u'/';
        m_callText += strSuffix;
    }
    adifCall = m_callText;
}

Fault QsoFields::call_chk() {
    joinCall();
    const Fault fault = bytesOf(adifCall, kLoadedCall, kCall.number, profile::kCall);
    strLen = m_record[profile::kCall].value.size();
    if (fault.ok()) {
        return fault;
    }
    // A refusal names the column at fault: the part that holds the character.
    for (const auto& [part, column] : {std::pair{strPrefix, kPrefix.number}, std::pair{strCall, kCall.number},
                                       std::pair{strSuffix, kSuffix.number}}) {
        Encoded bytes;
        if (const Fault partFault = encode(part, column, bytes); !partFault.ok()) {
            return partFault;
        }
    }
    return fault;
}

Fault QsoFields::freq_chk() {
    adifFreq = strFreq;
    const Fault fault = bytesOf(adifFreq, kLoadedFreq, kFreq.number, profile::kFreq);
    strLen = m_record[profile::kFreq].value.size();
    return fault;
}

Fault QsoFields::date_chk() {
    // The cuts look only at positions: of 20010503 they would make 2001/10/03. Only the written
    // form YYYY/MM/DD is taken as a date, and of that the cuts give the text itself.
    const auto date = dateOf(strDate);
    const bool isDate = date.has_value();
    m_dateChecked = date ? std::array{date->year, date->month, date->day} : std::array{0, 0, 0};
    if (isDate) { // YYYY/MM/DD: its digits as they stand
        char16_t* end = std::copy_n(strDate.begin(), 4, m_date.data());
        end = std::copy_n(strDate.begin() + 5, 2, end);
        std::copy_n(strDate.begin() + 8, 2, end);
        adifDate = {m_date.data(), m_date.size()};
        strDateSlash = strDate;
        return {};
    }
    const std::u16string_view year = left(strDate, 4);
    const std::u16string_view tail = right(strDate, 5);
    const std::u16string_view month = left(tail, 2);
    const std::u16string_view day = right(tail, 2);
    char16_t* end = std::copy(year.begin(), year.end(), m_date.data());
    end = std::copy(month.begin(), month.end(), end);
    end = std::copy(day.begin(), day.end(), end);
    adifDate = {m_date.data(), static_cast<std::size_t>(end - m_date.data())};
    end = std::copy(year.begin(), year.end(), m_dateSlash.data());
    *end++ = u'/';
    end = std::copy(month.begin(), month.end(), end);
    *end++ = u'/';
    end = std::copy(day.begin(), day.end(), end);
    strDateSlash = {m_dateSlash.data(), static_cast<std::size_t>(end - m_dateSlash.data())};
    return {Fault::Kind::NotAValue, kDate.number, 0};
}

Fault QsoFields::time_chk() {
    // The cuts would make 1256 of 12:34:56 and 1245 of 123:45: only HH:MM is taken as a time, and of
    // that the cuts give its digits as they stand.
    auto time = timeOf(strTime);
    if (!time) {
        const std::u16string_view hour2 = left(strTime, 2);
        const std::u16string_view minute2 = right(strTime, 2);
        char16_t* const end =
            std::copy(minute2.begin(), minute2.end(), std::copy(hour2.begin(), hour2.end(), m_time.data()));
        adifTime = {m_time.data(), static_cast<std::size_t>(end - m_time.data())};
        return {Fault::Kind::NotAValue, kTime.number, 0};
    }
    m_time = {strTime[0], strTime[1], strTime[3], strTime[4]};
    adifTime = {m_time.data(), m_time.size()};
    if (!isJst()) {
        return {};
    }
    // The date, which date_chk has made and checked (its parts kept, as reading them again costs
    // as much as the rest of the record); without one there is no moment to move.
    auto date = strDateSlash.data() == strDate.data() && m_dateChecked[0] != 0
                    ? std::optional<Date>(Date{m_dateChecked[0], m_dateChecked[1], m_dateChecked[2]})
                    : dateOf(strDateSlash);
    if (!date) {
        return {};
    }
    // From 09:00 on the day stays, and with it the date's digits and the minutes: only the hour is
    // written again. Before 09:00 it is the day before, which changes the day's digits too; only on
    // the first of a month does the month (and perhaps the year) change, and the moment is written
    // whole.
    const bool dayBefore = time->hour < 9;
    const bool monthStays = date->day > 1;
    moveJstToUtc(*date, *time);
    if (dayBefore && !monthStays) {
        writeMoment(*date, *time, m_date.data(), m_time.data());
    } else {
        if (dayBefore) {
            zeroPadded<2>(m_date.data() + 6, date->day);
        }
        zeroPadded<2>(m_time.data(), time->hour);
    }
    adifDate = {m_date.data(), m_date.size()};
    return {};
}

Fault QsoFields::mode_chk() {
    adifMode = strMode;
    const Fault fault = bytesOf(adifMode, kLoadedMode, kMode.number, profile::kMode);
    m_record[profile::kSubmode].value = {};
    // A submode goes under its mode: MODE is the table's mode, SUBMODE the log's text.
    if (const auto mode = submodeOf(adifMode); mode && fault.ok()) {
        m_record[profile::kSubmode].value = m_record[profile::kMode].value;
        m_record[profile::kSubmode].plain = m_record[profile::kMode].plain;
        (void)encode(*mode, kMode.number, m_bytes[profile::kMode]); // the table's names are ASCII
        m_record[profile::kMode].value = m_bytes[profile::kMode].bytes();
        m_record[profile::kMode].plain = !m_bytes[profile::kMode].markup;
    }
    strLen = m_record[profile::kMode].value.size();
    return fault;
}

std::optional<std::u16string_view> QsoFields::submodeOf(std::u16string_view mode) {
    ModeSeen& seen = m_modeSeen;
    // Unit by unit, stopping at the first that differs: a comparison of views would be a call.
    if (mode.size() == seen.size && mode.size() <= ModeSeen::kMostUnits) {
        std::size_t i = 0;
        while (i < mode.size() && mode[i] == seen.text[i]) {
            ++i;
        }
        if (i == mode.size()) {
            return seen.mode;
        }
    }
    seen.mode = modeOf(mode);
    seen.size = mode.size() <= ModeSeen::kMostUnits ? mode.size() : ModeSeen::kMostUnits + 1;
    std::copy_n(mode.begin(), std::min(mode.size(), ModeSeen::kMostUnits), seen.text.begin());
    return seen.mode;
}

void QsoFields::rst_chk() {
    adifRst = intRst;
    // A report's digits and sign are ASCII, their own bytes in Windows-31J: written straight into
    // the record's buffer, with no text made on the way.
    const char* const end = std::to_chars(m_rstBytes.data(), m_rstBytes.data() + m_rstBytes.size(), adifRst).ptr;
    m_record[profile::kRstSent].value = {m_rstBytes.data(), static_cast<std::size_t>(end - m_rstBytes.data())};
    strLen = m_record[profile::kRstSent].value.size();
}

Fault QsoFields::msg_chk() {
    // Only what is uploaded counts: a character after the cut is dropped with the rest.
    // The message as loaded was encoded already, which noted any quotation mark (as markup).
    const std::u16string_view loadedText = m_loadedTexts[kLoadedMsg];
    const bool asLoaded = loadedText.data() == strMsg.data() && loadedText.size() == strMsg.size();
    adifMsg = profile::uploadedMessage(strMsg, m_kept.uploadedMsg, !asLoaded || m_loaded[kLoadedMsg].markup);
    const Fault fault = bytesOf(adifMsg, kLoadedMsg, kMsg.number, profile::kQslMsg);
    strLen = m_record[profile::kQslMsg].value.size();
    return fault;
}

// The account's bytes are not kept: the password would stay in memory after the page is written.
Fault QsoFields::usr_chk(std::u16string_view strUsr) {
    Encoded bytes;
    const Fault fault = encode(strUsr, 0, bytes);
    strLen = bytes.size;
    return fault;
}

Fault QsoFields::pass_chk(std::u16string_view strPwd) {
    Encoded bytes;
    const Fault fault = encode(strPwd, 0, bytes);
    strLen = bytes.size;
    std::fill(bytes.buffer.begin(), bytes.buffer.end(), '\0');
    return fault;
}

} // namespace convert
