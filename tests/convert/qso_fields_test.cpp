// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/qso_fields.h"

#include "service/adif_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using convert::LogRec;
using convert::LogValue;
using convert::QsoFields;

// One item of a test record. The number counts from one, as `LogRecords::set` takes it here, so 14
// is the date, while the same column sits at index 13 in a zero-based array.
struct Column {
    int column;
    std::u16string written; // as an unquoted item
};

// Keeps the texts that the record's values look at.
struct Record {
    // The column list is usually a temporary that is gone once the constructor returns, so a test
    // must keep the Record itself alive for as long as it uses `rec`.
    explicit Record(const std::vector<Column>& columns) {
        for (const auto& c : columns) {
            m_made.set(1, c.column, LogValue::unquoted(c.written));
        }
        // This is set in the body, not in an initializer, because `rec` is declared before
        // `m_made` and is therefore constructed first. Record number 1 in `set` is the front of
        // `records()`.
        rec = m_made.records().front();
    }
    LogRec rec;

private:
    convert::LogRecords m_made{1};
};

std::string narrow(std::u16string_view text) {
    std::string s;
    for (char16_t c : text) {
        s += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return s;
}

struct CallCase {
    std::u16string prefix, call, suffix, adifCall;
    std::size_t length;
};

// The slash belongs to the prefix or suffix: an empty one drops its slash, but an empty call
// between two filled ones keeps both, giving "P//S". A blank prefix is not empty and is not
// trimmed. For ＫＨ０/JA1/Ｐ the length is 6 + 1 + 3 + 1 + 2 = 13, each full-width character taking
// two bytes.
TEST(QsoFieldsTest, CallSign) {
    const CallCase cases[] = {
        {u"P", u"C", u"S", u"P/C/S", 5},
        {u"P", u"C", u"", u"P/C", 3},
        {u"", u"C", u"S", u"C/S", 3},
        {u"", u"JA1ABC", u"", u"JA1ABC", 6},
        {u"P", u"", u"S", u"P//S", 4},
        {u" ", u"C", u"", u" /C", 3},
        {u"", u"ＪＡ１", u"", u"ＪＡ１", 6}, // Windows-31J bytes, not characters
        {u"ＫＨ０", u"JA1", u"Ｐ", u"ＫＨ０/JA1/Ｐ", 13},
    };
    for (const auto& c : cases) {
        QsoFields f;
        f.strPrefix = c.prefix;
        f.strCall = c.call;
        f.strSuffix = c.suffix;
        EXPECT_TRUE(f.call_chk().ok());
        EXPECT_EQ(f.adifCall, c.adifCall) << narrow(c.adifCall);
        EXPECT_EQ(f.strLen, c.length) << narrow(c.adifCall);
    }
}

struct DateTimeCase {
    std::u16string date, time, zone;
    std::u16string adifDate, adifTime;
};

// Only a zone of exactly "J" takes nine hours off; a lower-case "j", "U", an empty zone and even
// "JST" leave date and time as written. 09:00 becomes 0000 on the same day, while 08:59 becomes
// 2359 on the day before. The two first-of-March rows pin the leap rule: 2000 steps back to the
// 29th, 1900 to the 28th.
TEST(QsoFieldsTest, DateAndTimeMoveFromJstToUtc) {
    const DateTimeCase cases[] = {
        {u"2001/05/03", u"12:34", u"J", u"20010503", u"0334"},
        {u"2001/01/01", u"08:59", u"J", u"20001231", u"2359"},
        {u"2000/03/01", u"05:00", u"J", u"20000229", u"2000"},
        {u"1900/03/01", u"05:00", u"J", u"19000228", u"2000"},
        {u"2001/05/03", u"09:00", u"J", u"20010503", u"0000"},
        {u"2001/05/03", u"23:59", u"J", u"20010503", u"1459"},
        {u"2001/05/03", u"12:34", u"", u"20010503", u"1234"},
        {u"2001/05/03", u"12:34", u"U", u"20010503", u"1234"},
        {u"2001/05/03", u"12:34", u"j", u"20010503", u"1234"},
        {u"2001/05/03", u"12:34", u"JST", u"20010503", u"1234"},
        // The day before within the month: only the day's digits and the hour change.
        {u"2001/05/03", u"05:00", u"J", u"20010502", u"2000"},
        {u"2001/05/10", u"00:00", u"J", u"20010509", u"1500"},
        {u"2001/12/31", u"08:59", u"J", u"20011230", u"2359"},
        {u"2001/05/02", u"00:07", u"J", u"20010501", u"1507"},
    };
    // Each case alone, and all of them one after another in one object, as a page's records are.
    QsoFields shared;
    // `shared` still holds the previous row's results when the next is loaded, so anything kept
    // from an earlier date must not show in a later one. Rows with the same date but another time
    // or zone follow each other for this reason.
    for (const auto& c : cases) {
        Record r({{14, c.date}, {15, c.time}, {17, c.zone}});
        QsoFields alone;
        for (QsoFields* f : {&alone, &shared}) {
            ASSERT_TRUE(f->load(r.rec).ok());
            // Both checks run before either result is compared, because the UTC day depends on the
            // time too: 05:00 J on the third belongs to the second.
            EXPECT_TRUE(f->date_chk().ok()) << narrow(c.date);
            EXPECT_EQ(f->strDateSlash.size(), 10u);
            EXPECT_TRUE(f->time_chk().ok()) << narrow(c.time);
            EXPECT_EQ(f->adifDate, c.adifDate) << narrow(c.date + u" " + c.time + u" " + c.zone);
            EXPECT_EQ(f->adifTime, c.adifTime) << narrow(c.date + u" " + c.time + u" " + c.zone);
        }
    }
}

// Date and time are judged separately: a bad date leaves a good time accepted, even with zone J
// where the two are combined, and a bad time leaves a good date accepted. The forms are strict,
// YYYY/MM/DD and HH:MM in ASCII digits, with no missing zeros, surrounding blanks or trailing
// parts.
TEST(QsoFieldsTest, RefusesDatesAndTimesThatAreNone) {
    struct Case {
        std::u16string date, time, zone;
        bool dateOk, timeOk;
    };
    const Case cases[] = {
        {u"2001/02/29", u"12:34", u"", false, true},
        {u"2000/02/30", u"12:34", u"J", false, true},
        {u"2001/13/01", u"12:34", u"", false, true},
        {u"2001/00/10", u"12:34", u"", false, true},
        {u"0000/05/03", u"12:34", u"", false, true},
        {u"", u"12:34", u"", false, true},
        {u"2001/5/3", u"12:34", u"", false, true},
        {u"ABCD/05/03", u"12:34", u"J", false, true},
        {u"2001/05/03", u"24:00", u"", true, false},
        {u"2001/05/03", u"12:60", u"J", true, false},
        {u"2001/05/03", u"1:23", u"", true, false},
        {u"2001/05/03", u"", u"J", true, false},
        {u"2001/05/03", u"-1:30", u"", true, false},
        {u"2001/05/03", u"12:3", u"", true, false},
        // Written forms that the position cuts would have read as another time or date.
        {u"2001/05/03", u"12:34:56", u"", true, false},
        {u"2001/05/03", u"12:34:56", u"J", true, false},
        {u"2001/05/03", u"123:45", u"", true, false},
        {u"2001/05/03", u"1234", u"", true, false},
        {u"2001/05/03", u"12.34", u"J", true, false},
        {u"2001/05/03", u"１２:３４", u"", true, false},
        {u"20010503", u"12:34", u"", false, true},
        {u"20010503", u"12:34", u"J", false, true},
        {u"2001-05-03", u"12:34", u"J", false, true},
        {u"2001/05/03 01:15", u"12:34", u"", false, true},
        {u"12001/05/03", u"12:34", u"", false, true},
        {u"200105011015", u"12:34", u"", false, true},
        {u"2001/05/031", u"12:34", u"", false, true},
        {u" 2001/05/03", u"12:34", u"", false, true},
    };
    for (const auto& c : cases) {
        Record r({{14, c.date}, {15, c.time}, {17, c.zone}});
        QsoFields f;
        // Loading succeeds even for malformed dates and times; it is the two checks below that
        // refuse them. The signal report differs, since `load` itself refuses a bad one.
        ASSERT_TRUE(f.load(r.rec).ok());
        EXPECT_EQ(f.date_chk().ok(), c.dateOk) << narrow(c.date);
        EXPECT_EQ(f.time_chk().ok(), c.timeOk) << narrow(c.time);
    }
}

// The report must be a whole number that fits 16 bits, so 32767 passes and 32768 is refused.
// "59.0" counts as 59, but "59.5" and the exponent form "1e3" do not pass. An empty report becomes
// 0, whose text is one character long, and a minus sign counts towards the length, so -32768 has
// length 6.
TEST(QsoFieldsTest, SignalReport) {
    struct Case {
        std::u16string written;
        bool ok;
        std::int16_t rst;
        std::size_t length;
    };
    const Case cases[] = {
        {u"599", true, 599, 3},       {u"59", true, 59, 2},    {u"", true, 0, 1},
        {u"-1", true, -1, 2},         {u"59.0", true, 59, 2},  {u"32767", true, 32767, 5},
        {u"-32768", true, -32768, 6}, {u"32768", false, 0, 0}, {u"59.5", false, 0, 0},
        {u"5NN", false, 0, 0},        {u"1e3", false, 0, 0},
    };
    for (const auto& c : cases) {
        Record r({{9, c.written}});
        QsoFields f;
        EXPECT_EQ(f.load(r.rec).ok(), c.ok) << narrow(c.written);
        // Refused rows carry zeros only as filler; their `rst` and `length` are not compared.
        if (c.ok) {
            f.rst_chk();
            EXPECT_EQ(f.adifRst, c.rst) << narrow(c.written);
            EXPECT_EQ(f.strLen, c.length) << narrow(c.written);
        }
    }
}

// The cut is at 54 characters, while the length is in Windows-31J bytes: sixty letters shrink to
// 54, yet thirty kana pass whole at 60 bytes. A quotation mark turns into its full-width form of
// two bytes, so A"BCDEFGH" measures 8 + 2 + 2 = 12. Half-width katakana take one byte each, the
// voicing mark included.
TEST(QsoFieldsTest, QslMessage) {
    const std::u16string sixty(60, u'A');
    const std::u16string wide30 = u"ありがとうございましたありがとうございましたありがとうござい";
    struct Case {
        std::u16string msg, adifMsg;
        std::size_t length;
    };
    const Case cases[] = {
        {sixty, sixty.substr(0, 54), 54},
        {u"A\"BCDEFGH\"", u"A＂BCDEFGH＂", 12},
        {wide30, wide30, 60},
        {u"ｱﾘｶﾞﾄｳ", u"ｱﾘｶﾞﾄｳ", 6},
        {std::u16string(54, u'x') + u"\"yz", std::u16string(54, u'x'), 54},
        {u"", u"", 0},
        {u"①纊ⅰ", u"①纊ⅰ", 6},
    };
    for (const auto& c : cases) {
        QsoFields f;
        f.strMsg = c.msg;
        EXPECT_TRUE(f.msg_chk().ok()) << narrow(c.msg);
        EXPECT_EQ(f.adifMsg, c.adifMsg) << narrow(c.msg);
        EXPECT_EQ(f.strLen, c.length) << narrow(c.msg);
    }
}

TEST(QsoFieldsTest, LoadsTheColumnsAndNothingCarriesOver) {
    Record first({{1, u"KH0"},
                  {2, u"JA1ABC"},
                  {3, u"P"},
                  {9, u"579"},
                  {11, u"14.0700"},
                  {12, u"SSB"},
                  {14, u"2001/05/03"},
                  {15, u"12:34"},
                  {17, u"J"},
                  {34, u"TNX"},
                  {4, u"not used"},
                  {35, u"not used"}});
    // Only the call is given, so any other value seen after the second load would have to come
    // from the first record or from a default.
    Record second({{2, u"JR1QQQ"}});
    QsoFields f;
    ASSERT_TRUE(f.load(first.rec).ok());
    EXPECT_EQ(f.strPrefix, u"KH0");
    EXPECT_EQ(f.strCall, u"JA1ABC");
    EXPECT_EQ(f.strSuffix, u"P");
    EXPECT_EQ(f.intRst, 579);
    EXPECT_EQ(f.strFreq, u"14.0700");
    EXPECT_EQ(f.strMode, u"SSB");
    EXPECT_EQ(f.strDate, u"2001/05/03");
    EXPECT_EQ(f.strTime, u"12:34");
    // The zone is stored as a name, not as the letter written: "J" becomes "JST", and the missing
    // zone of the second record becomes "UTC".
    EXPECT_EQ(f.strZone, u"JST");
    EXPECT_EQ(f.strMsg, u"TNX");
    ASSERT_TRUE(f.load(second.rec).ok());
    EXPECT_TRUE(f.strPrefix.empty() && f.strSuffix.empty() && f.strMsg.empty() && f.strFreq.empty());
    EXPECT_EQ(f.intRst, 0);
    EXPECT_EQ(f.strZone, u"UTC");
}

// `strLen` is a single member that each check overwrites, so it must be read before the next check
// runs. The ampersand counts as one byte here, before any HTML escaping. In the password the
// quotation mark also stays one byte, unlike in a message: six ASCII characters and three wide
// ones make 6 + 6 = 12.
TEST(QsoFieldsTest, FreqModeAndAccountLengthsAreByteCounts) {
    QsoFields f;
    f.strFreq = u"";
    EXPECT_TRUE(f.freq_chk().ok());
    EXPECT_EQ(f.strLen, 0u);
    f.strMode = u"A&B";
    EXPECT_TRUE(f.mode_chk().ok());
    EXPECT_EQ(f.adifMode, u"A&B");
    EXPECT_EQ(f.strLen, 3u);
    EXPECT_TRUE(f.usr_chk(u"JA1ABC").ok());
    EXPECT_EQ(f.strLen, 6u);
    EXPECT_TRUE(f.pass_chk(u"pa\"ss&ワード").ok());
    EXPECT_EQ(f.strLen, 12u);
}

TEST(QsoFieldsTest, RefusesValuesWithoutAWindows31JForm) {
    // A yen sign, a dash, a surrogate pair behind convertible letters, and a lone surrogate. The
    // third shows that one bad character refuses the whole value instead of being dropped or
    // replaced.
    const std::u16string faults[] = {u"\u00A5", u"\u2014", u"JA1\U0001F600", u"\xD800"};
    for (const auto& bad : faults) {
        QsoFields f;
        f.strCall = bad;
        f.strFreq = bad;
        f.strMode = bad;
        f.strMsg = bad;
        EXPECT_FALSE(f.call_chk().ok());
        EXPECT_FALSE(f.freq_chk().ok());
        EXPECT_FALSE(f.mode_chk().ok());
        EXPECT_FALSE(f.msg_chk().ok());
        EXPECT_FALSE(f.usr_chk(bad).ok());
        EXPECT_FALSE(f.pass_chk(bad).ok());
    }
}

// Every submode of the ADIF table goes under its mode, whatever its letters' case; a mode that is
// none (a mode of the table, a near miss, nothing) goes as written with no SUBMODE.
TEST(QsoFieldsTest, EveryTableSubmodeGoesUnderItsMode) {
    // Fills just enough columns for a record that formats, varying only the mode. A refused record
    // comes back blank, so the MODE comparison fails for any mode that is not empty.
    const auto recordOf = [](QsoFields& f, const std::u16string& mode) {
        const Record r({{2, u"JA1ABC"}, {9, u"599"}, {12, mode}, {14, u"2001/05/03"}, {15, u"12:34"}});
        const auto record = f.formatRecord(r.rec, 1);
        return record ? *record.value() : convert::AdifRecord{};
    };
    namespace profile = convert::service_profile;
    for (const service::AdifSubmode& s : service::adifSubmodes()) {
        std::u16string lower(s.submode);
        for (char16_t& c : lower) {
            // The sum is an `int` after promotion, hence the cast back. Digits and punctuation in
            // a submode name pass unchanged.
            c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
        }
        for (const std::u16string& written : {std::u16string(s.submode), lower}) {
            QsoFields f;
            const convert::AdifRecord record = recordOf(f, written);
            // MODE takes the table's spelling, whereas SUBMODE keeps the letters as the log wrote
            // them: "ft4" gives MFSK with submode "ft4".
            EXPECT_EQ(record[profile::kMode].value, narrow(s.mode)) << narrow(written);
            EXPECT_EQ(record[profile::kSubmode].name, "SUBMODE") << narrow(written);
            EXPECT_EQ(record[profile::kSubmode].value, narrow(written));
        }
    }
    // CHIP6 and CHIP640 are one character short of and one beyond CHIP64, so a lookup that matched
    // by prefix would fail here. The long name begins with a real submode for the same reason.
    for (const std::u16string none : {u"CW", u"FT8", u"MFSK", u"CHIP6", u"CHIP640", u"FT4FT4FT4FT4FT4FT4", u""}) {
        QsoFields f;
        const convert::AdifRecord record = recordOf(f, none);
        EXPECT_EQ(record[profile::kMode].value, narrow(none)) << narrow(none);
        EXPECT_TRUE(record[profile::kSubmode].name.empty()) << narrow(none);
    }
}

// One object formats a log's records one after another: whatever mode came before (the same, a
// submode, none, a mode longer than any submode), each record's MODE and SUBMODE are as a fresh
// object makes them.
TEST(QsoFieldsTest, ModesInARowGoAsEachAloneGoes) {
    // Joins the three results into one string so that a single comparison covers them: "FT4" gives
    // "MFSK|SUBMODE|FT4" and "FT8" gives "FT8||". A refusal gets its own word and cannot pass for
    // an empty mode.
    const auto fieldsOf = [](QsoFields& f, const std::u16string& mode) {
        const Record r({{2, u"JA1ABC"}, {9, u"599"}, {12, mode}, {14, u"2001/05/03"}, {15, u"12:34"}});
        const auto record = f.formatRecord(r.rec, 1);
        namespace profile = convert::service_profile;
        return record ? std::string((*record.value())[profile::kMode].value) + "|" +
                            std::string((*record.value())[profile::kSubmode].name) + "|" +
                            std::string((*record.value())[profile::kSubmode].value)
                      : std::string("refused");
    };
    // The order matters. Repeats, a change of case alone, two 17-letter names differing only in
    // the last letter, and "JS8" with and without a trailing blank stand next to each other, where
    // a result reused after a partial comparison would show.
    const std::u16string modes[] = {
        u"FT4", u"FT4", u"FT8", u"CW",   u"CW", u"ft4", u"PSK31", u"FT4", u"FT4FT4FT4FT4FT4FT", u"FT4FT4FT4FT4FT4FX",
        u"FT4", u"",    u"JS8", u"JS8 ", u"JS8"};
    // Declared outside the loop so that its state runs through the whole list; `fresh` starts anew
    // for each mode and serves as the reference.
    QsoFields inRow;
    for (const auto& mode : modes) {
        QsoFields fresh;
        EXPECT_EQ(fieldsOf(inRow, mode), fieldsOf(fresh, mode)) << narrow(mode);
    }
}

} // namespace
