// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/sent_record.h"

#include "service/adif_tables.h"
#include "platform/files.h"
#include "platform/text.h"
#include "large_record.h"
#include "temp_dir.h"
#include "test_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace convert;
using namespace service;
using namespace convert_test;
using Status = SentRecord::Status;
using Outcome = Learned::Outcome;

// A text for a failure's message (its non-ASCII characters come out garbled, which a trace bears).
std::string utf8(const std::u16string& text) {
    // The iterator pair cuts each UTF-16 unit to one char, so ASCII comes through as it is. Use
    // the result for messages only: two different non-ASCII texts can come out alike.
    return std::string(text.begin(), text.end());
}

// An empty part is found in any text, so a check made with one proves nothing.
bool contains(const std::u16string& text, const std::u16string& part) {
    return text.find(part) != std::u16string::npos;
}

// Fills the fields as given, with no capitals and no checks, unlike makeKey. The tests need that
// to build keys that put() must turn down, such as one with band 7m, and lower-case keys for
// lookups.
QsoKey key(std::u16string call, std::u16string date, std::u16string time, std::u16string band, std::u16string mode) {
    return {std::move(call), std::move(date), std::move(time), std::move(band), std::move(mode)};
}

// The frequency is not derived from the key's band: a 40m key gets 14.074 too unless told
// otherwise. RST_SENT stands last, so a pop_back() on the list drops it and leaves the values that
// also make up the key.
SentValues valuesOf(const QsoKey& k, std::u16string freq = u"14.074") {
    return {{u"CALL", k.call}, {u"FREQ", std::move(freq)}, {u"QSO_DATE", k.date},
            {u"MODE", k.mode}, {u"TIME_ON", k.time},       {u"RST_SENT", u"-10"}};
}

// 2026-12-20 12:34:56, a fixed clock for the loads. A file set aside carries this moment in its
// name as 20261220-123456, which is why the tests can spell that name out.
const auto kNow = std::chrono::sys_days(std::chrono::year(2026) / 12 / 20) + std::chrono::hours(12) +
                  std::chrono::minutes(34) + std::chrono::seconds(56);

// --- The ADIF tables.

TEST(AdifTablesTest, BandOfAFrequency) {
    struct Case {
        const char16_t* freq;
        const char16_t* band; // nullptr: in no band
    };
    // Both edges belong to a band: 7.3 is still 40m, while 7.300000000001, one µHz above it, is in
    // none. Between 54 (6m) and 54.000001 (5m) lies a gap, and 54.0000005 falls into it. A plus
    // sign, leading zeros and a bare point before or after the digits are read; a minus, comma,
    // exponent, blank or full-width digit gives no band.
    const Case cases[] = {
        {u"0.1357", u"2190m"},
        {u"0.1378", u"2190m"},
        {u"0.13781", nullptr},
        {u"0.475", u"630m"},
        {u".475", u"630m"},
        {u"1.8", u"160m"},
        {u"7", u"40m"},
        {u"7.000", u"40m"},
        {u"7.3", u"40m"},
        {u"7.300000000001", nullptr},
        {u"+7.025", u"40m"},
        {u"10.136", u"30m"},
        {u"14.074", u"20m"},
        {u"24.89", u"12m"},
        {u"54", u"6m"},
        {u"54.0000005", nullptr},
        {u"54.000001", u"5m"},
        {u"144.1", u"2m"},
        {u"433", u"70cm"},
        {u"1296.2", u"23cm"},
        {u"10368", u"3cm"},
        {u"248000", u"1mm"},
        {u"7500000", u"submm"},
        {u"7500000.1", nullptr},
        {u"0", nullptr},
        {u"6.5", nullptr},
        {u"-7.0", nullptr},
        {u"7,025", nullptr},
        {u"7.0e0", nullptr},
        {u" 7.0", nullptr},
        {u"", nullptr},
        {u".", nullptr},
        {u"99999999999999999999", nullptr},
        // Four to eight units, as most exports write them.
        {u"0007.025", u"40m"},
        {u"1296.200", u"23cm"},
        {u".1357", u"2190m"},
        {u"7500000.", u"submm"},
        {u"12345678", nullptr},
        {u"7.0.25", nullptr},
        {u"7.025x", nullptr},
        {u"7.\u00E925", nullptr},
        {u"7.\uFF1125", nullptr},
        {u"+144.2", u"2m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.freq));
        const auto band = bandOf(c.freq);
        if (c.band == nullptr) {
            // The band found by mistake goes into the message; value_or keeps that message from
            // reading an empty optional when there is none.
            EXPECT_FALSE(band) << utf8(std::u16string(band.value_or(u"")));
        } else {
            EXPECT_EQ(band, std::optional<std::u16string_view>(c.band));
        }
    }
    // Every edge of the table lies in its own band.
    for (const AdifBand& b : adifBands()) {
        // Lower and upper edge must differ and stand in this order, since a search for lower <= f
        // <= upper would otherwise find nothing or a single point.
        EXPECT_LT(b.lowerMicroHz, b.upperMicroHz) << utf8(std::u16string(b.name));
        EXPECT_EQ(bandNamed(b.name), b.name);
    }
    // Names are matched without regard to case, and what comes back is the table's own spelling,
    // so that a key's band has one form only.
    EXPECT_EQ(bandNamed(u"70CM"), std::optional<std::u16string_view>(u"70cm"));
    EXPECT_FALSE(bandNamed(u"7m"));
}

// The band of every frequency near a band's edge, and near each step of the lookup's coarse
// index (2^40 µHz), written short ("7.3") and with its decimals padded past the twelfth, against
// a plain scan of the table: both readings of the text and both searches must give the same band.
TEST(AdifTablesTest, BandsAtTheEdges) {
    // One MHz is 10^12 µHz, so twelve decimals of a frequency in MHz reach down to exactly one
    // µHz.
    constexpr std::int64_t kMicroHzPerMHz = 1'000'000'000'000;
    // Writes a frequency as decimal text without floating point, so that no edge is moved by
    // rounding. The value must not be negative: a minus sign would be counted among the twelve
    // digits of the fraction.
    const auto written = [](std::int64_t microHz, std::size_t decimals) {
        std::string fraction = std::to_string(microHz % kMicroHzPerMHz);
        // Puts back the zeros that to_string leaves off in front. For 7.025 MHz the remainder is
        // 25000000000, eleven digits, which becomes 025000000000; without the zero it would read
        // as 7.25.
        fraction.insert(0, 12 - fraction.size(), '0');
        // Drops the zeros at the end but keeps one digit. For a whole number of MHz the fraction
        // is all zeros, find_last_not_of gives npos, npos + 1 wraps to 0, and max() makes that 1:
        // 7 MHz is written 7.0.
        fraction.resize(std::max(fraction.find_last_not_of('0') + 1, std::size_t{1}), '0');
        // Pads only when more decimals are asked for than are left: with 15, the text 7.3 becomes
        // 7.300000000000000, the same value in a longer form.
        fraction.resize(std::max(fraction.size(), decimals), '0');
        const std::string text = std::to_string(microHz / kMicroHzPerMHz) + "." + fraction;
        return std::u16string(text.begin(), text.end());
    };
    // The plain answer to compare with: the first band in table order that holds the frequency,
    // both edges included.
    const auto scanned = [](std::int64_t microHz) -> std::optional<std::u16string_view> {
        for (const AdifBand& b : adifBands()) {
            if (microHz >= b.lowerMicroHz && microHz <= b.upperMicroHz) {
                return b.name;
            }
        }
        return std::nullopt;
    };
    std::vector<std::int64_t> points;
    for (const AdifBand& b : adifBands()) {
        for (const std::int64_t edge : {b.lowerMicroHz, b.upperMicroHz}) {
            // Each edge itself, one µHz to either side, and 1'000'000 µHz, which is 1 Hz, to
            // either side. An edge wrongly left out, or a lookup that rounds, shows up at one of
            // these.
            for (const std::int64_t off : {0LL, 1LL, -1LL, 1'000'000LL, -1'000'000LL}) {
                points.push_back(edge + off);
            }
        }
    }
    // Each multiple of 2^40 µHz (about 1.0995 MHz) is tried together with the value just below it,
    // so both sides of a step are covered. The last, 4096 << 40, is 2^52 µHz, some 4503.6 MHz.
    for (std::int64_t unit = 1; unit <= 4096; ++unit) {
        points.push_back((unit << 40) - 1);
        points.push_back(unit << 40);
    }
    for (const std::int64_t f : points) {
        // With 0 the text stays as short as it can be; with 15 it has three digits more than a µHz
        // needs. Both stand for the same frequency and must give the same band.
        for (const std::size_t decimals : {std::size_t{0}, std::size_t{15}}) {
            const std::u16string text = written(f, decimals);
            SCOPED_TRACE(utf8(text));
            EXPECT_EQ(bandOf(text), scanned(f));
        }
    }
}

TEST(AdifTablesTest, ModesAndTheirSubmodes) {
    struct Case {
        const char16_t* submode;
        const char16_t* mode; // nullptr: not a submode
    };
    // A mode that is no submode, such as MFSK itself or FT8, gives nothing rather than itself.
    // Case is ignored, but the blank in "FT4 " is not trimmed and spoils the match.
    const Case cases[] = {
        {u"FT4", u"MFSK"},           {u"ft4", u"MFSK"},  {u"JS8", u"MFSK"},  {u"FST4", u"MFSK"},
        {u"Q65", u"MFSK"},           {u"USB", u"SSB"},   {u"PSK31", u"PSK"}, {u"VARA HF", u"DYNAMIC"},
        {u"DSTAR", u"DIGITALVOICE"}, {u"MFSK", nullptr}, {u"FT8", nullptr},  {u"CW", nullptr},
        {u"FT4 ", nullptr},          {u"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.submode));
        const auto mode = modeOf(c.submode);
        if (c.mode == nullptr) {
            EXPECT_FALSE(mode);
        } else {
            EXPECT_EQ(mode, std::optional<std::u16string_view>(c.mode));
        }
    }
    // A submode and its own mode count as the same in either order, because a reply may name an
    // FT4 QSO by its mode MFSK.
    EXPECT_TRUE(sameMode(u"FT4", u"MFSK"));
    EXPECT_TRUE(sameMode(u"mfsk", u"ft4"));
    EXPECT_TRUE(sameMode(u"cw", u"CW"));
    EXPECT_FALSE(sameMode(u"FT4", u"JS8")); // two submodes of one mode are two QSOs
    EXPECT_FALSE(sameMode(u"FT8", u"MFSK"));
    EXPECT_FALSE(sameMode(u"SSB", u"FM"));
}

TEST(SentRecordTest, KeyOfTheValuesSent) {
    // The call and mode get capitals, the seconds 56 are dropped, and 7.025 becomes its band 40m.
    // So the same QSO gives one key, however finely its time or frequency was written.
    EXPECT_EQ(makeKey(u"ja1abc/p", u"20261220", u"123456", u"7.025", u"cw"),
              key(u"JA1ABC/P", u"20261220", u"1234", u"40m", u"CW"));
    // A frequency in no band still makes a key, with the band left empty. The submode FT4 stays as
    // it is and is not turned into MFSK.
    EXPECT_EQ(makeKey(u"JA1ABC", u"20261220", u"1234", u"6.5", u"FT4"),
              key(u"JA1ABC", u"20261220", u"1234", u"", u"FT4"));
    // Unlike the frequency, the date and time must be right: eight digits, and four or six digits.
    // Separators, a digit short or a letter give no key at all.
    for (const auto& [date, time] : {std::pair{u"2026/12/20", u"1234"},
                                     {u"2026122", u"1234"},
                                     {u"20261220", u"12:34"},
                                     {u"20261220", u"123"},
                                     {u"2026122X", u"1234"}}) {
        EXPECT_FALSE(makeKey(u"JA1ABC", date, time, u"7.025", u"CW")) << utf8(date) << " " << utf8(time);
    }
}

// A run looks a QSO up by the key's text made straight from its values, a batch of them after one
// another in one buffer: that text must be the one the record keeps, whatever path makes it.
TEST(SentRecordTest, TheKeyTextOfALookupIsTheRecordsOwn) {
    struct Case {
        const char16_t *call, *date, *time, *freq, *mode;
    };
    const Case cases[] = {
        {u"ja1abc", u"20261220", u"1234", u"7.025", u"cw"},            // capitals
        {u"JA1ABC", u"20261220", u"123456", u"14.074", u"FT8"},        // seconds dropped
        {u"JA1ABCDE", u"20261220", u"1234", u"1296.2", u"C"},          // a block exactly, a unit
        {u"kh0/ja1abcdefgh/p", u"20261220", u"1234", u"222", u"mfsk"}, // over two blocks; 1.25m
        {u"ja1abc/ja1abcdef", u"20261220", u"1234", u"50", u"jt65"},   // two blocks exactly
        {u"a\\b", u"20261220", u"1234", u"7.025", u"CW"},              // escaped, short
        {u"JA1\\A~B\tc", u"20261220", u"1234", u"7.025", u"CW"},       // escaped
        {u"ＪＡ１ａｂｃ", u"20261220", u"1234", u"7.025", u"ＣＷ"},    // not ASCII
        {u"JA1ABC", u"20261220", u"1234", u"6.5", u"ssb"},             // no band
        {u"", u"20261220", u"1234", u"", u""},                         // nothing but the moment
    };
    SentRecord record;
    for (const Case& c : cases) {
        // These keys are made by makeKey and those looked up below by writeKeyText, so the test
        // compares the two ways. Each case needs a valid date and time, as the optional is read
        // without a check.
        ASSERT_TRUE(record.put({*makeKey(c.call, c.date, c.time, c.freq, c.mode), u"20261220", HeldAs::Added}));
    }
    // The buffer starts with text of its own, so a writer that began at 0 instead of at the given
    // offset would spoil the keys.
    std::string buffer = "what the batch holds before";
    // Holds one offset more than there are keys: key i runs from ends[i] to ends[i + 1]. The first
    // offset is 27, the length of the text already there.
    std::vector<std::size_t> ends{buffer.size()};
    for (const Case& c : cases) {
        // writeKeyText returns the offset just past the key it wrote, and that is where the next
        // one starts. No separator stands between keys, so these offsets are the only record of
        // where each begins.
        ends.push_back(writeKeyText(buffer, ends.back(), c.call, c.date, c.time, c.freq, c.mode));
        ASSERT_NE(ends.back(), std::string::npos) << utf8(c.call);
    }
    // The views point into the buffer, so they are made only after the last write: a buffer that
    // grew in between could move and leave them dangling.
    std::vector<std::string_view> keys;
    for (std::size_t i = 1; i < ends.size(); ++i) {
        keys.push_back(std::string_view(buffer).substr(ends[i - 1], ends[i] - ends[i - 1]));
    }
    // Every slot starts as New, so one that statusesOf passed over would fail the check for Held
    // below. Statuses and keys go together by position.
    std::vector<Status> statuses(keys.size(), Status::New);
    record.statusesOf(keys, statuses);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(statuses[i], Status::Held) << utf8(cases[i].call) << ": " << keys[i];
    }
    // What makes no key writes none.
    for (const auto& [date, time] : {std::pair{u"2026/12/20", u"1234"},
                                     {u"2026122", u"1234"},
                                     {u"202612201", u"1234"},
                                     {u"20261220", u"12:34"},
                                     {u"20261220", u"12345"},
                                     {u"2026122X", u"1234"},
                                     {u"20261220", u"12345X"}}) {
        // A failure is told by npos, not by the unchanged offset. Seven digits, nine digits, a
        // time of five, and a letter in place of the seconds' last digit each count as one.
        EXPECT_EQ(writeKeyText(buffer, 0, u"JA1ABC", date, time, u"7.025", u"CW"), std::string::npos)
            << utf8(date) << " " << utf8(time);
    }
}

// --- The record and its file.

class SentRecordFileTest : public ::testing::Test {
protected:
    fs::path file() const { return *sentRecordPath(dir.config(), u"JA1ABC"); }
    // Passes kNow instead of the real time, so that the name given to a file set aside is known
    // beforehand.
    platform::Result<LoadedRecord> load() const { return loadSentRecord(file(), kNow); }
    // The files in the settings folder.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.config())) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives its entries in no set order, so they are sorted before a test
        // compares the whole list.
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDir dir;
};

TEST_F(SentRecordFileTest, RoundTripKeepsEveryEntryAndReadsAsText) {
    SentRecord record;
    const QsoKey added = key(u"JA1ABC", u"20261220", u"1234", u"40m", u"CW");
    const QsoKey there = key(u"JA1XYZ/1", u"20261220", u"1240", u"20m", u"FT8");
    const QsoKey noBand = key(u"JA1ZZZ", u"20261221", u"0001", u"", u"FT4");
    const QsoKey refused = key(u"JA1ZZZ", u"20261221", u"0002", u"20m", u"FT2");
    SentValues odd = valuesOf(refused);
    // Holds what the file's own layout uses, a tab and line ends, and the backslash that escapes
    // them, besides Japanese text and a character that takes two UTF-16 units.
    odd.push_back({u"QSLMSG", u"tab\there\\back\r\nline 日本語 𝄞"});
    ASSERT_TRUE(record.put({added, u"20261220", HeldAs::Added, {}, {}}));
    ASSERT_TRUE(record.put({there, u"20261220", HeldAs::AlreadyThere, {}, {}}));
    ASSERT_TRUE(record.put({noBand, u"20261221", HeldAs::Added, {}, {}}));
    ASSERT_TRUE(record.put({refused, u"20261221", HeldAs::Refused, u"Bad Mode: FT2\t(本当)", odd}));
    // A QSO refused before and taken since: one entry, the new one.
    ASSERT_TRUE(record.put({added, u"20261222", HeldAs::Added, {}, {}}));
    // Five puts leave four entries, because the second put of the same key replaced the first.
    ASSERT_EQ(record.size(), 4u);
    // Nothing goes in that would make the file unreadable.
    for (const SentEntry& bad : {SentEntry{key(u"JA1ABC", u"2026-12-20", u"1234", u"40m", u"CW"), u"20261220"},
                                 SentEntry{key(u"JA1ABC", u"20261220", u"12:34", u"40m", u"CW"), u"20261220"},
                                 SentEntry{key(u"JA1ABC", u"20261220", u"1234", u"7m", u"CW"), u"20261220"},
                                 SentEntry{added, u"2026/12/22"}}) {
        // One wrong field in each: dashes in the date, a colon in the time, a band not in the
        // table, and slashes in the recorded day. put() must answer false, and the size checked
        // next shows that no part of the entry stayed behind.
        EXPECT_FALSE(record.put(bad));
    }
    ASSERT_EQ(record.size(), 4u);

    ASSERT_TRUE(saveSentRecord(file(), record));
    EXPECT_TRUE(test_system::isOwnerOnly(file()));
    const std::string text = readBytes(file());
    EXPECT_EQ(text.substr(0, text.find('\n')), "Ortolan sent record, version 1");
    EXPECT_NE(text.find("\nJA1XYZ/1\t20261220\t1240\t20m\tFT8\t20261220\tduplicate\n"), std::string::npos) << text;
    // The tab, backslash, CR and LF are written as two characters each, so the value stays in one
    // field on one line. The other characters stand in the file as plain UTF-8.
    EXPECT_NE(text.find("\tQSLMSG=tab\\there\\\\back\\r\\nline 日本語 𝄞\n"), std::string::npos) << text;
    // The line feed inside the odd value is escaped and so adds nothing to the count: two lines at
    // the top plus four entries.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6); // header, columns, one line a QSO

    auto back = load();
    ASSERT_TRUE(back) << utf8(back.message());
    EXPECT_EQ(back->notice, u"");
    EXPECT_EQ(back->record.entries(), record.entries());
    EXPECT_EQ(back->record.find(added)->recorded, u"20261222");
    EXPECT_EQ(back->record.find(refused)->values, odd);
    // Writing out what was just read gives the same bytes, so repeated loads and saves do not
    // change the file.
    EXPECT_EQ(back->record.text(), text);
}

TEST_F(SentRecordFileTest, ARefusedQsoGoesAgainOnlyWhenAValueSentChanged) {
    SentRecord record;
    const QsoKey held = key(u"JA1ABC", u"20261220", u"1234", u"20m", u"FT8");
    const QsoKey refused = key(u"JA1ZZZ", u"20261220", u"1250", u"20m", u"FT2");
    ASSERT_TRUE(record.put({held, u"20261220", HeldAs::AlreadyThere, {}, {}}));
    ASSERT_TRUE(record.put({refused, u"20261220", HeldAs::Refused, u"Bad Mode: FT2", valuesOf(refused)}));

    // Values matter only for a refused QSO. One that is held stays held whatever is passed, which
    // is why the lookups below can pass an empty list.
    EXPECT_EQ(record.status(held, valuesOf(held)), Status::Held);
    // The service's call signs and modes have no case.
    EXPECT_EQ(record.status(key(u"ja1abc", u"20261220", u"1234", u"20m", u"ft8"), {}), Status::Held);
    // One minute or one band away is another key, and so another QSO.
    EXPECT_EQ(record.status(key(u"JA1ABC", u"20261220", u"1235", u"20m", u"FT8"), {}), Status::New);
    EXPECT_EQ(record.status(key(u"JA1ABC", u"20261220", u"1234", u"40m", u"FT8"), {}), Status::New);
    EXPECT_EQ(record.status(refused, valuesOf(refused)), Status::RefusedAsSent);
    // 14.075 is still in 20m, so the key is found as before and only the comparison of the values
    // tells that something changed.
    EXPECT_EQ(record.status(refused, valuesOf(refused, u"14.075")), Status::RefusedChanged);
    SentValues more = valuesOf(refused);
    more.push_back({u"SUBMODE", u"FT2"});
    EXPECT_EQ(record.status(refused, more), Status::RefusedChanged);
    // A list that lacks a value counts as changed even though each value left is the same;
    // comparing only the values present now would miss it.
    SentValues fewer = valuesOf(refused);
    fewer.pop_back();
    EXPECT_EQ(record.status(refused, fewer), Status::RefusedChanged);
}

TEST_F(SentRecordFileTest, MissingFileIsAnEmptyRecord) {
    // A first run has no file yet. That is a normal start, so there is neither a failure nor a
    // notice, unlike a file that is there but empty.
    const auto loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->record.size(), 0u);
    EXPECT_EQ(loaded->notice, u"");
}

// What a user's editor may do to the file, and what it reads as.
TEST_F(SentRecordFileTest, ReadsTheFileAsAnEditorLeavesIt) {
    // CRLF line ends, a note, a blank line, a key in mixed case, and a last line without its end
    // are all accepted. The first and last QSO lines are the same key once the case is levelled.
    writeBytes(file(), "Ortolan sent record, version 1\r\n"
                       "# my notes\r\n"
                       "\r\n"
                       "ja1abc\t20261220\t1234\t40M\tcw\t20261220\tadded\r\n"
                       "JA1ZZZ\t20261220\t1250\t20m\tFT2\t20261220\trefused\tBad Mode: FT2\tMODE=FT2\r\n"
                       "JA1ABC\t20261220\t1234\t40m\tCW\t20261221\tduplicate");
    auto loaded = load();
    ASSERT_TRUE(loaded) << utf8(loaded.message());
    ASSERT_EQ(loaded->notice, u"");
    SentRecord& record = loaded->record;
    const auto entries = record.entries();
    ASSERT_EQ(entries.size(), 2u); // the later line of a key wins
    // The later line also decides the place: JA1ABC came first in the file, yet its entry now
    // follows JA1ZZZ.
    EXPECT_EQ(
        entries[1],
        (SentEntry{key(u"JA1ABC", u"20261220", u"1234", u"40m", u"CW"), u"20261221", HeldAs::AlreadyThere, {}, {}}));
    EXPECT_EQ(record.status(key(u"JA1ABC", u"20261220", u"1234", u"40m", u"CW"), {}), Status::Held);
    // The line end is no part of the values sent.
    const QsoKey refused = key(u"JA1ZZZ", u"20261220", u"1250", u"20m", u"FT2");
    // Had the CR been kept, the value read would be FT2 with a CR after it, and the unchanged QSO
    // would count as RefusedChanged and be sent again.
    EXPECT_EQ(record.status(refused, {{u"MODE", u"FT2"}}), Status::RefusedAsSent);
    // An entry put after a last line without its line end is a line of its own, and the file is
    // saved as this program writes it.
    ASSERT_TRUE(record.put({key(u"JA1NEW", u"20261222", u"0000", u"", u"FM"), u"20261222", HeldAs::Added, {}, {}}));
    // The note, the blank line and the CRs are gone, the key is in capitals, and the column line
    // is back. The empty band of JA1NEW shows as two tabs in a row, so the later fields keep their
    // places.
    EXPECT_EQ(record.text(), "Ortolan sent record, version 1\n"
                             "# call\tdate\ttime\tband\tmode\trecorded\thow[\treason\tNAME=value...]\n"
                             "JA1ZZZ\t20261220\t1250\t20m\tFT2\t20261220\trefused\tBad Mode: FT2\tMODE=FT2\n"
                             "JA1ABC\t20261220\t1234\t40m\tCW\t20261221\tduplicate\n"
                             "JA1NEW\t20261222\t0000\t\tFM\t20261222\tadded\n");
}

// The load begun beside the export's reading gives what the load gives, and sets a file aside
// only when taken in: a run stopped before then leaves the file as it was.
TEST_F(SentRecordFileTest, ALoadBegunEarlyIsTheLoad) {
    SentRecord record;
    ASSERT_TRUE(record.put({key(u"JA1ABC", u"20261220", u"1234", u"40m", u"CW"), u"20261220", HeldAs::Added, {}, {}}));
    ASSERT_TRUE(saveSentRecord(file(), record));
    {
        // The constructor takes only the path; the time comes with finish(), because only a file
        // set aside needs it.
        SentRecordLoad early(file());
        const auto loaded = early.finish(kNow);
        ASSERT_TRUE(loaded) << utf8(loaded.message());
        EXPECT_EQ(loaded->record.entries(), record.entries());
    }
    // The file has no header line, so a load that is finished must set it aside. The next two
    // loads differ only in whether finish() is called.
    writeBytes(file(), "damaged");
    { SentRecordLoad stopped(file()); }
    EXPECT_EQ(files(), std::vector<std::string>{"sent-JA1ABC.txt"});
    SentRecordLoad early(file());
    const auto loaded = early.finish(kNow);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->record.size(), 0u);
    EXPECT_EQ(files(), std::vector<std::string>{"sent-JA1ABC.txt.20261220-123456.unreadable"});
}

TEST_F(SentRecordFileTest, UnreadableFileIsSetAsideNotTakenAsEmpty) {
    const std::string header = "Ortolan sent record, version 1\n";
    // A line that reads well. Used with a wrong header or beside a wrong line, it shows that one
    // fault sets the whole file aside, not just the line at fault.
    const std::string good = "JA1ABC\t20261220\t1234\t40m\tCW\t20261220\tadded\n";
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case has one fault, so that a reader which stopped checking for it would fail here by
    // name. The NUL is added as a char of its own, since a string literal would end at it when
    // turned into a std::string.
    const Case cases[] = {
        {"no header", good},
        {"empty", ""},
        {"a later version", "Ortolan sent record, version 2\n" + good},
        {"a line cut short", header + good + "JA1ABC\t20261220\t1235\t40m\n"},
        {"an unknown word", header + "JA1ABC\t20261220\t1234\t40m\tCW\t20261220\tsent\n"},
        {"a date with letters", header + "JA1ABC\t2026122X\t1234\t40m\tCW\t20261220\tadded\n"},
        {"a band not in the table", header + "JA1ABC\t20261220\t1234\t7m\tCW\t20261220\tadded\n"},
        {"a band with a NUL after its name", header + "JA1ABC\t20261220\t1234\t40m" + '\0' + "\tCW\t20261220\tadded\n"},
        {"a refusal without its reason", header + "JA1ABC\t20261220\t1234\t40m\tCW\t20261220\trefused\n"},
        {"a value without its name", header + "JA1ABC\t20261220\t1234\t40m\tCW\t20261220\trefused\tBad\tFREQ\n"},
        {"extra fields", header + "JA1ABC\t20261220\t1234\t40m\tCW\t20261220\tadded\tx\n"},
        {"bytes that are not UTF-8", header + "JA1AB\xC3\t20261220\t1234\t40m\tCW\t20261220\tadded\n"},
        {"a surrogate in UTF-8", header + "JA1AB\xED\xA0\x80\t20261220\t1234\t40m\tCW\t20261220\tadded\n"},
        {"an unknown escape", header + "JA1AB\\x\t20261220\t1234\t40m\tCW\t20261220\tadded\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears away the file set aside by the case before. With the same kNow its name would be
        // taken, and the next file would get a name ending in -2 instead.
        for (const auto& entry : fs::directory_iterator(dir.config())) {
            fs::remove(entry.path());
        }
        writeBytes(file(), c.bytes);
        const auto loaded = load();
        // A damaged file is not a failed load: the result holds an empty record, and the notice
        // tells the user what became of the old one.
        ASSERT_TRUE(loaded) << utf8(loaded.message());
        EXPECT_EQ(loaded->record.size(), 0u);
        const fs::path aside = file().string() + ".20261220-123456.unreadable";
        EXPECT_TRUE(contains(loaded->notice, u"送信記録 " + platform::textFromPath(file()) + u" を読み込めません（"));
        EXPECT_TRUE(
            contains(loaded->notice, platform::textFromPath(aside) + u" として残し、新しい送信記録を始めます。"));
        EXPECT_FALSE(fs::exists(file()));
        // The file is moved with its bytes untouched, so the user can still mend it by hand.
        EXPECT_EQ(readBytes(aside), c.bytes);
    }
    // A second damaged file of the same second does not replace the first one kept.
    writeBytes(file(), "damaged again");
    // The last case's file is still there under the name for this second, so this one must take
    // the next free name, with -2 after the time.
    const auto again = load();
    ASSERT_TRUE(again);
    EXPECT_EQ(readBytes(file().string() + ".20261220-123456-2.unreadable"), "damaged again");
    // The name with -2 sorts first, because a hyphen comes before a point in ASCII.
    EXPECT_EQ(files(), (std::vector<std::string>{"sent-JA1ABC.txt.20261220-123456-2.unreadable",
                                                 "sent-JA1ABC.txt.20261220-123456.unreadable"}));
}

TEST_F(SentRecordFileTest, TheReasonSaysWhichLine) {
    writeBytes(file(), "Ortolan sent record, version 1\n# notes\n"
                       "JA1ABC\t20261220\t1234\t40m\tCW\t20261220\tadded\nJA1ABC\t1\n");
    const auto loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(contains(loaded->notice, u"（4行目が送信記録の形式ではありません）")) << utf8(loaded->notice);
}

// A grown log's record is read in parts at once: it reads as one pass over its lines reads it,
// wherever among the parts a line lies.
TEST_F(SentRecordFileTest, ALongRecordReadsAsOnePassOverItsLines) {
    const SentRecord record = largeRecord(u"20261220");
    const std::string text = record.text();
    const auto lineAt = [&](std::size_t number) { // from 1
        std::size_t at = 0;
        for (std::size_t n = 1; n < number; ++n) {
            at = text.find('\n', at) + 1;
        }
        return at;
    };
    // Far down the text, so that a reader that works in parts must add up the lines of the parts
    // before it to name this one rightly.
    const std::size_t late = lineAt(90'000);
    // This key is not yet in the record, so reading it makes the size grow by one.
    const std::string later = "JA90000\t20261220\t1234\t20m\tFT8\t20261221\tduplicate\n";

    writeBytes(file(), text.substr(0, late) + "# a note\n" + text.substr(late) + later);
    auto loaded = load();
    ASSERT_TRUE(loaded) << utf8(loaded.message());
    ASSERT_EQ(loaded->notice, u"");
    EXPECT_EQ(loaded->record.size(), record.size() + 1);
    // The note goes when the record is saved, and a key's later line wins over its earlier one.
    const QsoKey first = record.entries().front().key;
    // Spells the first entry's key again, now as a duplicate. The size must stay the same and the
    // entry must change from added to AlreadyThere, although the two lines lie at opposite ends of
    // the file.
    const std::string firstAgain = "JA00000\t20260000\t0000\t20m\tFT8\t20261221\tduplicate\n";
    writeBytes(file(), text + firstAgain);
    loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->record.size(), record.size());
    EXPECT_EQ(loaded->record.find(first)->how, HeldAs::AlreadyThere);

    writeBytes(file(), text.substr(0, late) + "# a note\n" + text.substr(late));
    loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->record.text(), text);

    writeBytes(file(), text.substr(0, late) + "JA1ABC\t1\n" + text.substr(late));
    loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(contains(loaded->notice, u"（90000行目が送信記録の形式ではありません）")) << utf8(loaded->notice);
}

// A record far beyond a grown log's is read in parts at once: the later line of a key wins across
// the parts, and a wrong line is named by its number wherever it lies.
TEST_F(SentRecordFileTest, ARecordReadInPartsReadsAsOnePass) {
    // An empty record's text is the header and the column line, two lines that count in the line
    // number expected at the end.
    std::string text = SentRecord().text();
    constexpr int kLines = 400'000; // some 18 MB
    for (int i = 0; i < kLines; ++i) {
        // Adding 1'000'000 and cutting off the leading 1 gives six digits with zeros in front: for
        // 42, 1000042 becomes 000042. This holds for i below 1'000'000.
        const std::u16string n = platform::decimalText(1'000'000 + i).substr(1);
        text += "JA" + std::string(n.begin(), n.end()) + "\t20261220\t1234\t20m\tFT8\t20261220\tadded\n";
    }
    // Each line has 46 bytes, so 400'000 of them make 18.4 million, more than the 16 MiB
    // (16'777'216 bytes) asked for. Shorter or fewer lines could fall below that.
    ASSERT_GT(text.size(), std::size_t{16} << 20);
    // The first key comes again as the very last line, so the two lie as far apart as they can and
    // the later one must still win.
    writeBytes(file(), text + "JA000000\t20261220\t1234\t20m\tFT8\t20261221\tduplicate\n");
    auto loaded = load();
    ASSERT_TRUE(loaded) << utf8(loaded.message());
    EXPECT_EQ(loaded->record.size(), std::size_t{kLines});
    EXPECT_EQ(loaded->record.find(key(u"JA000000", u"20261220", u"1234", u"20m", u"FT8"))->how, HeldAs::AlreadyThere);
    EXPECT_EQ(loaded->record.status(key(u"JA399999", u"20261220", u"1234", u"20m", u"FT8"), {}), Status::Held);

    writeBytes(file(), text + "JA1ABC\t1\n");
    loaded = load();
    ASSERT_TRUE(loaded);
    // Two lines at the top and 400'000 entries come before it, so the wrong line is number 400003.
    EXPECT_TRUE(contains(loaded->notice, u"（400003行目が送信記録の形式ではありません）")) << utf8(loaded->notice);
}

// A file the system will not let anyone read is neither read as empty nor overwritten later: when it
// cannot even be renamed, the load fails and says so.
TEST_F(SentRecordFileTest, FileTheSystemRefusesIsNeverTakenAsEmpty) {
    test_system::UnreadableFile held(dir.config());
    const auto loaded = loadSentRecord(held.path(), kNow);
    // Either end is accepted, as it depends on whether the system lets the file be renamed. If it
    // does, the load goes on and must give a notice; if not, it must fail, name the file and leave
    // it in place.
    if (loaded) {
        EXPECT_NE(loaded->notice, u"");
    } else {
        EXPECT_TRUE(contains(loaded.message(), platform::textFromPath(held.path()))) << utf8(loaded.message());
        EXPECT_TRUE(contains(loaded.message(), u"送信記録を使えません。"));
        EXPECT_TRUE(fs::exists(held.path()));
    }
}

TEST_F(SentRecordFileTest, SaveFailureNamesTheFile) {
    // This folder is not created, and saving does not create it either: the error must be the
    // system's own for a missing folder, with the path in the message.
    const fs::path folder = dir / "missing";
    const fs::path into = *sentRecordPath(folder, u"JA1ABC");
    const auto saved = saveSentRecord(into, SentRecord{});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(contains(saved.message(), u"送信記録 " + platform::textFromPath(into) + u" を保存できません: "));
    EXPECT_EQ(saved.reason(), std::errc::no_such_file_or_directory);
}

TEST(SentRecordPathTest, OneSafeFilePerAccount) {
    const fs::path folder = fs::path("settings");
    struct Case {
        const char16_t* call;
        const char* name;
    };
    // Letters and digits stay, in capitals; each other byte of the UTF-8 text becomes an
    // underscore and two hex digits. A full-width J is the bytes EF BC AA and gives _EF_BC_AA. The
    // underscore is itself written _5F, so two calls that differ in more than case cannot share a
    // file.
    const Case cases[] = {
        {u"JA1ABC", "sent-JA1ABC.txt"},
        {u"ja1abc", "sent-JA1ABC.txt"}, // the service's call signs have no case
        {u"JA1ABC/P", "sent-JA1ABC_2FP.txt"},
        {u"../..", "sent-_2E_2E_2F_2E_2E.txt"},
        {u"A\\B:C", "sent-A_5CB_3AC.txt"},
        {u"JA1_2F", "sent-JA1_5F2F.txt"}, // never the name of JA1/
        {u"ＪＡ1", "sent-_EF_BC_AA_EF_BC_A11.txt"},
        {u"CON", "sent-CON.txt"},
    };
    for (const Case& c : cases) {
        const auto path = sentRecordPath(folder, c.call);
        ASSERT_TRUE(path);
        // No slash or point of the call is left in the name, so even "../.." stays inside the
        // settings folder.
        EXPECT_EQ(path->parent_path(), folder);
        EXPECT_EQ(path->filename().string(), c.name);
    }
    // Without a call there is no account to name the file after, so there is no path.
    EXPECT_FALSE(sentRecordPath(folder, u""));
}

// --- What a reply teaches.

class LearnTest : public ::testing::Test {
protected:
    // A page of four QSOs: two of one call on one day and band (told apart by mode), one FT4,
    // one on 40 m.
    void SetUp() override {
        for (const QsoKey& k : {key(u"JA1ABC", u"20261220", u"1200", u"20m", u"FT8"),
                                key(u"JA1ABC", u"20261220", u"1300", u"20m", u"FT2"),
                                key(u"JA2XYZ", u"20261220", u"1310", u"20m", u"FT4"),
                                key(u"JA3QRP", u"20261221", u"0005", u"40m", u"CW")}) {
            page.push_back({k, valuesOf(k)});
        }
    }
    // A reply from the service with a count and no lines about single QSOs. Each test adds the
    // duplicates, refusals or flags that it is about.
    static ReplyFacts result(std::int64_t added, std::int64_t received) {
        ReplyFacts facts;
        facts.fromService = true;
        facts.hasResult = true;
        facts.added = added;
        facts.received = received;
        return facts;
    }
    // How each QSO of the page was learnt: A added, D already there, R refused.
    static std::string hows(const Learned& learned) {
        std::string out;
        for (const SentEntry& e : learned.entries) {
            // The enum's value picks the letter, so Added, AlreadyThere and Refused must keep the
            // values 0, 1 and 2.
            out += "ADR"[static_cast<int>(e.how)];
        }
        return out;
    }
    std::vector<SentQso> page;
};

TEST_F(LearnTest, ACountThatAddsUpRecordsThePage) {
    // Four received and one added leave three to explain, and the two duplicates and one refusal
    // set below are just that many.
    ReplyFacts facts = result(1, 4);
    // The reply's own way of writing a QSO: date with slashes, call and band in any case, the
    // FT4 QSO under its mode.
    facts.duplicates = {{u"JA1ABC", u"2026/12/20", u"20M", u"FT8", {}},
                        {u"ja2xyz", u"2026/12/20", u"20m", u"MFSK", {}}};
    facts.refusals = {{u"JA1ABC", u"2026/12/20", u"20M", u"FT2", u"Bad Mode: FT2"}};
    const Learned learned = learnFromReply(page, facts, u"20261222");
    ASSERT_EQ(learned.outcome, Outcome::Recorded);
    // The letters follow the page's order, not the reply's. The second QSO shares call, day and
    // band with the first and is told from it by FT2 alone; the last is named nowhere and so
    // counts as added.
    EXPECT_EQ(hows(learned), "DRDA");
    EXPECT_EQ(learned.entries[1].reason, u"Bad Mode: FT2");
    EXPECT_EQ(learned.entries[1].values, page[1].values);
    // The entry takes the page's key and not the reply's spelling of it, which has no time. The
    // next run looks up by this key.
    EXPECT_EQ(learned.entries[1].key, page[1].key);
    EXPECT_TRUE(learned.entries[0].values.empty()); // only a refusal keeps what was sent
    for (const SentEntry& e : learned.entries) {
        EXPECT_EQ(e.recorded, u"20261222");
    }

    // Recorded, the refused QSO stays out until it changes; the others are held.
    SentRecord record;
    for (const SentEntry& e : learned.entries) {
        ASSERT_TRUE(record.put(e));
    }
    EXPECT_EQ(record.status(page[1].key, page[1].values), Status::RefusedAsSent);
    EXPECT_EQ(record.status(page[3].key, page[3].values), Status::Held);

    EXPECT_EQ(hows(learnFromReply(page, result(4, 4), u"20261222")), "AAAA");
}

TEST_F(LearnTest, NothingIsLearntFromAReplyThatProvesNothing) {
    // Names the page's last QSO correctly, so a case that uses it fails for its counts or for
    // naming it twice, not for the name.
    const ReplyQso onPage{u"JA3QRP", u"20261221", u"40m", u"CW", u"Bad record: Duplicate"};
    struct Case {
        const char* what;
        ReplyFacts facts;
        Outcome outcome;
    };
    std::vector<Case> cases;
    cases.push_back({"not the service's page", result(4, 4), Outcome::NotService});
    cases.back().facts.fromService = false;
    cases.push_back({"no count", result(4, 4), Outcome::NotService});
    cases.back().facts.hasResult = false;
    cases.push_back({"an Error line", result(0, 0), Outcome::Error});
    cases.back().facts.error = true;
    cases.push_back({"an Error line beside a count", result(4, 4), Outcome::Error});
    cases.back().facts.error = true;
    // The numbers agree with each other but not with the page, which has four QSOs.
    cases.push_back({"fewer received than sent", result(3, 3), Outcome::CountsDiffer});
    // All four are counted as added, which leaves no room for the duplicate named.
    cases.push_back({"a duplicate more than the count leaves", result(4, 4), Outcome::CountsDiffer});
    cases.back().facts.duplicates = {onPage};
    // Three of four were added, but no line says what became of the fourth, so it cannot be known
    // which one it was.
    cases.push_back({"a refusal the count does not know", result(3, 4), Outcome::CountsDiffer});
    // From here on the counts do add up, 3 + 1 = 4, so only the search for the named QSO on the
    // page can turn the reply down.
    cases.push_back({"a refusal of a QSO not on the page", result(3, 4), Outcome::Unmatched});
    cases.back().facts.refusals = {{u"JA9NOT", u"20261221", u"40m", u"CW", u"Bad Mode"}};
    cases.push_back({"a duplicate of another day", result(3, 4), Outcome::Unmatched});
    cases.back().facts.duplicates = {{u"JA3QRP", u"20261222", u"40m", u"CW", {}}};
    cases.push_back({"a refusal of another band", result(3, 4), Outcome::Unmatched});
    cases.back().facts.refusals = {{u"JA3QRP", u"20261221", u"80m", u"CW", u"Bad"}};
    cases.push_back({"a refusal without its QSO", result(3, 4), Outcome::Unmatched});
    cases.back().facts.refusals = {{{}, {}, {}, {}, u"Bad record"}};
    cases.push_back({"two submodes of one mode are two QSOs", result(3, 4), Outcome::Unmatched});
    cases.back().facts.refusals = {{u"JA2XYZ", u"20261220", u"20m", u"JS8", u"Bad"}};
    // Two added and two lines make four, but both lines name the same single QSO, so one other
    // QSO's fate stays unknown.
    cases.push_back({"one QSO named twice", result(2, 4), Outcome::Unmatched});
    cases.back().facts.duplicates = {onPage, onPage};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Learned learned = learnFromReply(page, c.facts, u"20261222");
        EXPECT_EQ(learned.outcome, c.outcome);
        // Whatever the outcome, no part of the page is handed over, not even those QSOs whose fate
        // looks clear.
        EXPECT_TRUE(learned.entries.empty());
    }
}

// The reply names a QSO by call, date, band and mode alone: QSOs of one minute apart on one day
// cannot be told apart by it.
TEST_F(LearnTest, QsosTheReplyCannotTellApartShareOneFateOrNothingIsLearnt) {
    page.clear();
    // Only the time differs, and a reply's line has no time, so any line that fits one of the
    // three fits them all.
    for (const char16_t* time : {u"1200", u"1201", u"1202"}) {
        const QsoKey k = key(u"JA1ABC", u"20261220", time, u"20m", u"FT4");
        page.push_back({k, valuesOf(k)});
    }
    const ReplyQso line{u"JA1ABC", u"20261220", u"20m", u"MFSK", u"Bad Date"};
    ReplyFacts one = result(2, 3);
    one.refusals = {line};
    EXPECT_EQ(learnFromReply(page, one, u"20261222").outcome, Outcome::Unmatched) << "which of the three?";

    ReplyFacts all = result(0, 3);
    // Three lines for three QSOs leave no choice to make. FT4 and its mode MFSK fall into the same
    // group, so the lines need not spell the mode alike.
    all.refusals = {line, line, {u"JA1ABC", u"20261220", u"20m", u"FT4", u"Bad Time"}};
    const Learned refused = learnFromReply(page, all, u"20261222");
    ASSERT_EQ(refused.outcome, Outcome::Recorded);
    EXPECT_EQ(hows(refused), "RRR");
    // Each of the three gets both reasons, and a reason given twice is written once.
    EXPECT_EQ(refused.entries[2].reason, u"Bad Date / Bad Time"); // which one had which is unknown

    ReplyFacts dup = result(2, 3);
    dup.duplicates = {line};
    // Two were added and one was there before, so the service has all three. They are recorded as
    // added, because for a held QSO the difference does not affect whether it is sent again.
    EXPECT_EQ(hows(learnFromReply(page, dup, u"20261222")), "AAA") << "held, whichever it was";
    ReplyFacts dups = result(0, 3);
    dups.duplicates = {line, line, line};
    EXPECT_EQ(hows(learnFromReply(page, dups, u"20261222")), "DDD");
    ReplyFacts mixed = result(1, 3);
    // The numbers add up, 1 + 1 + 1 = 3, but one of the three is not held by the service.
    // Recording any of them as held could keep the refused one from being sent again.
    mixed.duplicates = {line};
    mixed.refusals = {line};
    EXPECT_EQ(learnFromReply(page, mixed, u"20261222").outcome, Outcome::Unmatched);
}

} // namespace
