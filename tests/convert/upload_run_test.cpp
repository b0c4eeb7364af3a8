// SPDX-License-Identifier: GPL-3.0-or-later
// A run against the sent record: which QSOs of an export go, in which pages, and what a page's
// reply teaches the record.

#include "convert/upload_page.h"
#include "convert/upload_run.h"
#include "reply/reply_reader.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace convert_test;
using convert::HeldAs;
using convert::SentRecord;

constexpr std::string_view kAddress = "http://127.0.0.1:1/qslcard/importADIF.cfm";

// A QSO of the export in UTC: call, date, time, frequency, mode, message.
std::u16string qso(std::u16string call, std::u16string date, std::u16string freq = u"7.025",
                   std::u16string mode = u"CW", std::u16string msg = u"TNX") {
    return exportLine(
        {{2, call}, {9, u"599"}, {11, freq}, {12, mode}, {14, date}, {15, u"12:34"}, {17, u"U"}, {34, msg}});
}

class UploadRunTest : public ::testing::Test {
protected:
    void read(const std::u16string& text) {
        writeBytes(dir / "export.csv", sjis(text));
        ASSERT_TRUE(convert::log_read(table, (dir / "export.csv").u16string()).ok());
    }
    convert::SentQso sent(std::int32_t number) {
        auto q = convert::sentQsoOf(table.record(number), fields);
        EXPECT_TRUE(q.has_value()) << number;
        return q.value_or(convert::SentQso{});
    }
    void hold(std::int32_t number, HeldAs how = HeldAs::Added, std::u16string reason = {}) {
        auto q = sent(number);
        convert::SentEntry entry{q.key, u"20261220", how};
        if (how == HeldAs::Refused) {
            entry.reason = std::move(reason);
            entry.values = q.values;
        }
        ASSERT_TRUE(record.put(entry));
    }

    TempDir dir;
    convert::LogTable table;
    convert::QsoFields fields;
    SentRecord record;
};

TEST_F(UploadRunTest, SendsOnlyWhatTheRecordDoesNotHold) {
    read(qso(u"JA1AAA", u"2026/01/01") +                    // 1: added before
         qso(u"JA1BBB", u"2026/01/02", u"14.074", u"FT2") + // 2: refused with these values
         qso(u"JA1CCC", u"2026/01/03", u"14.074", u"FT2") + // 3: refused, its message changed since
         qso(u"JA1DDD", u"2026/01/04") +                    // 4: new
         qso(u"JA1EEE", u"2026/01/05") +                    // 5: held; its message could not be sent now
         qso(u"JA1FFF", u"2026/01/06"));                    // 6: new, and its message cannot be sent
    hold(1);
    hold(2, HeldAs::Refused, u"Bad Mode: FT2");
    hold(3, HeldAs::Refused, u"Bad Mode: FT2");
    hold(5, HeldAs::AlreadyThere);
    read(qso(u"JA1AAA", u"2026/01/01") + qso(u"JA1BBB", u"2026/01/02", u"14.074", u"FT2") +
         qso(u"JA1CCC", u"2026/01/03", u"14.074", u"FT2", u"TNX AGN") + qso(u"JA1DDD", u"2026/01/04") +
         qso(u"JA1EEE", u"2026/01/05", u"7.025", u"CW", u"TNX\x01") +
         qso(u"JA1FFF", u"2026/01/06", u"7.025", u"CW", u"TNX\x01"));

    const auto plan = convert::planRun(table.LogTbl(), fields, record);
    EXPECT_EQ(plan.toSend, (std::vector<std::int32_t>{3, 4, 6}));
    EXPECT_EQ(plan.held, 2);
    EXPECT_EQ(plan.refusedLeftOut, 1);

    // A QSO that goes is refused as ever, named by its place in the export.
    const auto page = convert::writeUploadPage(table.LogTbl(), plan.toSend, fields, u"TEST1", u"pw",
                                               (dir / "runtime" / "upload.htm").u16string(), kAddress, {});
    ASSERT_FALSE(page.ok());
    EXPECT_TRUE(page.message().starts_with(u"6件目のQSO（コールサイン「JA1FFF」）")) << page.message().size();
}

// A grown log is planned in slices: what each slice finds comes back in the export's order, at the
// slices' edges too, as for a log planned in one go.
TEST_F(UploadRunTest, AGrownLogIsPlannedAsAShortOneIs) {
    constexpr std::int32_t kQsos = 60000;
    const std::vector<std::int32_t> fresh = {1, 19999, 20000, 20001, 40001, kQsos};
    constexpr std::int32_t kNoKey = 30000;   // its date makes no key: it goes, and its page refuses it
    constexpr std::int32_t kRefused = 45000; // refused before with the values it has now
    std::u16string text;
    for (std::int32_t n = 1; n <= kQsos; ++n) {
        const std::u16string call = u"JA" + std::u16string(1, static_cast<char16_t>(u'1' + n % 9)) +
                                    std::u16string(1, static_cast<char16_t>(u'A' + n / 9 % 26)) +
                                    std::u16string(1, static_cast<char16_t>(u'A' + n / 234 % 26)) +
                                    std::u16string(1, static_cast<char16_t>(u'A' + n / 6084 % 26));
        text += qso(call, n == kNoKey ? u"2026/13/45" : u"2026/01/01");
    }
    read(text);
    for (std::int32_t n = 1; n <= kQsos; ++n) {
        if (n != kNoKey && std::ranges::find(fresh, n) == fresh.end()) {
            hold(n, n == kRefused ? HeldAs::Refused : HeldAs::Added, u"Bad Call");
        }
    }
    const auto plan = convert::planRun(table.LogTbl(), fields, record);
    EXPECT_EQ(plan.toSend, (std::vector<std::int32_t>{1, 19999, 20000, 20001, kNoKey, 40001, kQsos}));
    EXPECT_EQ(plan.held, kQsos - 8);
    EXPECT_EQ(plan.refusedLeftOut, 1);
    ASSERT_EQ(plan.refused.size(), 1u);
    EXPECT_EQ(plan.refused[0].key, sent(kRefused).key);
}

TEST_F(UploadRunTest, APageOfSomeRecordsHoldsExactlyThoseAndAPageOfAllIsTheWholePage) {
    read(qso(u"JA1AAA", u"2026/01/01") + qso(u"JA1BBB", u"2026/01/02") + qso(u"JA1CCC", u"2026/01/03"));
    const auto file = dir / "runtime" / "upload.htm";
    const std::vector<std::int32_t> all{1, 2, 3};
    ASSERT_TRUE(convert::writeUploadPage(table.LogTbl(), fields, u"TEST1", u"pw", file.u16string(), kAddress, {}).ok());
    const std::string whole = readBytes(file);
    ASSERT_TRUE(
        convert::writeUploadPage(table.LogTbl(), all, fields, u"TEST1", u"pw", file.u16string(), kAddress, {}).ok());
    EXPECT_EQ(readBytes(file), whole);

    const std::vector<std::int32_t> some{3, 1};
    ASSERT_TRUE(
        convert::writeUploadPage(table.LogTbl(), some, fields, u"TEST1", u"pw", file.u16string(), kAddress, {}).ok());
    const std::string page = readBytes(file);
    EXPECT_NE(page.find("JA1CCC"), std::string::npos);
    EXPECT_NE(page.find("JA1AAA"), std::string::npos);
    EXPECT_EQ(page.find("JA1BBB"), std::string::npos);
    EXPECT_LT(page.find("JA1CCC"), page.find("JA1AAA"));
}

TEST(UploadRunPagesTest, PagesOfAtMostTwoThousand) {
    struct Case {
        std::size_t qsos;
        std::vector<std::size_t> sizes;
    };
    for (const Case& c :
         {Case{0, {}}, Case{1, {1}}, Case{2000, {2000}}, Case{2001, {2000, 1}}, Case{4500, {2000, 2000, 500}}}) {
        std::vector<std::int32_t> toSend(c.qsos);
        for (std::size_t i = 0; i < c.qsos; ++i) {
            toSend[i] = static_cast<std::int32_t>(i + 1);
        }
        std::vector<std::size_t> sizes;
        std::int32_t next = 1;
        for (const auto page : convert::pagesOf(toSend)) {
            sizes.push_back(page.size());
            EXPECT_EQ(page.front(), next); // every QSO once, in order
            next += static_cast<std::int32_t>(page.size());
        }
        EXPECT_EQ(sizes, c.sizes) << c.qsos;
    }
}

TEST_F(UploadRunTest, MarkingBeforeADateHoldsOnlyTheEarlierQsos) {
    read(qso(u"JA1AAA", u"2025/12/31") + qso(u"JA1BBB", u"2026/01/01") + qso(u"JA1CCC", u"2024/06/01"));
    EXPECT_EQ(convert::markHeldBefore(table.LogTbl(), fields, record, u"20260101", u"20261220"), 2);
    const auto plan = convert::planRun(table.LogTbl(), fields, record);
    EXPECT_EQ(plan.toSend, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(record.find(sent(1).key)->how, HeldAs::AlreadyThere);
}

// A page's reply, read as the upload window reads it, recorded as the main window records it.
class UploadRunReplyTest : public UploadRunTest {
protected:
    convert::Learned learn(std::u16string_view replyText) {
        const std::vector<std::int32_t> numbers{1, 2, 3, 4};
        const auto page = convert::pageQsos(table.LogTbl(), numbers, fields);
        reply::SentPage sentPage;
        for (const auto& q : page) {
            sentPage.qsos.push_back({q.key.call, q.key.date, q.key.time, q.values[1].value, q.key.band, q.key.mode});
        }
        reply::UploadOutcome outcome;
        outcome.kind = reply::UploadOutcome::Kind::Answered;
        outcome.summary = reply::readReply(replyText, sentPage);
        const auto facts = convert::replyFacts(outcome);
        EXPECT_TRUE(facts.has_value());
        return convert::learnFromReply(page, facts.value_or(convert::ReplyFacts{}), u"20261220");
    }
    void SetUp() override {
        read(qso(u"JA1AAA", u"2026/01/01") + qso(u"JA1BBB", u"2026/01/02") + qso(u"JA1CCC", u"2026/01/03") +
             qso(u"JA1DDD", u"2026/01/04", u"14.074", u"FT2"));
    }
};

TEST_F(UploadRunReplyTest, DuplicatesAreHeldAndTheRefusedIsKeptAndNotSentAgain) {
    const auto learned = learn(u"<!-- Reply from eQSL.cc ADIF upload -->\r\n"
                               u"Result: 1 out of 4 records added<BR>\r\n"
                               u"Warning: Y=2026 M=01 D=02 JA1BBB 40M CW Bad record: Duplicate<BR>\r\n"
                               u"Warning: Y=2026 M=01 D=03 JA1CCC 40M CW Bad record: Duplicate<BR>\r\n"
                               u"Warning: Y=2026 M=01 D=04 JA1DDD 20M FT2 Bad Mode: FT2<BR>\r\n");
    ASSERT_EQ(learned.outcome, convert::Learned::Outcome::Recorded);
    for (const auto& entry : learned.entries) {
        ASSERT_TRUE(record.put(entry));
    }
    EXPECT_EQ(record.find(sent(1).key)->how, HeldAs::Added);
    EXPECT_EQ(record.find(sent(2).key)->how, HeldAs::AlreadyThere);
    EXPECT_EQ(record.find(sent(3).key)->how, HeldAs::AlreadyThere);
    const auto refused = record.find(sent(4).key);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->how, HeldAs::Refused);
    EXPECT_EQ(refused->reason, u"Bad Mode: FT2");

    const auto plan = convert::planRun(table.LogTbl(), fields, record);
    EXPECT_TRUE(plan.toSend.empty());
    EXPECT_EQ(plan.held, 3);
    EXPECT_EQ(plan.refusedLeftOut, 1);
}

TEST_F(UploadRunReplyTest, NothingIsLearntFromAnErrorOrAPageThatIsNoReply) {
    EXPECT_EQ(
        learn(u"<!-- Reply from eQSL.cc ADIF upload -->\r\nError: No match on eQSL_User/eQSL_Pswd<BR>\r\n").outcome,
        convert::Learned::Outcome::Error);
    EXPECT_TRUE(learn(u"<html><body>502 Bad Gateway</body></html>").entries.empty());
    for (const auto kind : {reply::UploadOutcome::Kind::NotPosted, reply::UploadOutcome::Kind::Unanswered,
                            reply::UploadOutcome::Kind::Failed}) {
        reply::UploadOutcome outcome;
        outcome.kind = kind;
        EXPECT_FALSE(convert::replyFacts(outcome).has_value());
    }
}

// A submode goes as MODE and SUBMODE; the service may name the QSO by either, and it is the one sent.
TEST_F(UploadRunTest, AQsoSentAsASubmodeIsKnownByItsModeToo) {
    read(qso(u"JA1AAA", u"2026/01/01", u"14.080", u"FT4") + qso(u"JA1BBB", u"2026/01/01", u"14.080", u"FT4"));
    const auto file = dir / "runtime" / "upload.htm";
    ASSERT_TRUE(convert::writeUploadPage(table.LogTbl(), fields, u"TEST1", u"pw", file.u16string(), kAddress, {}).ok());
    const auto sentPage = reply::readSentPage(readBytes(file));
    ASSERT_TRUE(sentPage.has_value());
    ASSERT_EQ(sentPage->qsos.size(), 2u);
    EXPECT_EQ(sentPage->qsos[0].mode, u"FT4");

    reply::UploadOutcome outcome;
    outcome.kind = reply::UploadOutcome::Kind::Answered;
    outcome.summary = reply::readReply(u"Warning: Y=2026 M=01 D=01 JA1AAA 20M MFSK Bad record: Duplicate<BR>\r\n"
                                       u"Warning: Y=2026 M=01 D=01 JA1BBB 20M FT4 Bad record: Duplicate<BR>\r\n"
                                       u"Result: 0 out of 2 records added<BR>\r\n",
                                       *sentPage);
    ASSERT_EQ(outcome.summary.lines.size(), 3u);
    EXPECT_EQ(outcome.summary.lines[0].sent, 0);
    EXPECT_EQ(outcome.summary.lines[1].sent, 1);
    const std::vector<std::int32_t> numbers{1, 2};
    const auto learned = convert::learnFromReply(convert::pageQsos(table.LogTbl(), numbers, fields),
                                                 *convert::replyFacts(outcome), u"20261220");
    ASSERT_EQ(learned.outcome, convert::Learned::Outcome::Recorded);
    for (const auto& entry : learned.entries) {
        EXPECT_EQ(entry.how, HeldAs::AlreadyThere);
        EXPECT_EQ(entry.key.mode, u"FT4");
    }
}

// Keying takes a fast path for a record whose key is printable ASCII and the full one for any
// other; both must make the key a put of the same QSO made, byte for byte, or a held QSO would go
// again. A report the fast path's scan does not take (full-width digits) sends each case down
// the full path too.
TEST(UploadRunKeyTest, EveryPathMakesTheKeyTheRecordHolds) {
    struct Case {
        const char* what;
        std::u16string prefix, call, suffix, freq, mode, date, time, zone;
        std::optional<convert::QsoKey> key; // nullopt: the record makes none, and goes
    };
    const auto key = [](std::u16string call, std::u16string date, std::u16string time, std::u16string band,
                        std::u16string mode) {
        return std::optional<convert::QsoKey>(
            {std::move(call), std::move(date), std::move(time), std::move(band), std::move(mode)});
    };
    const Case cases[] = {
        {"ASCII, UTC", u"", u"JA1ABC", u"", u"7.025", u"CW", u"2026/12/20", u"12:34", u"U",
         key(u"JA1ABC", u"20261220", u"1234", u"40m", u"CW")},
        {"lower case", u"", u"ja1abc", u"", u"14.074", u"ft8", u"2026/12/20", u"12:34", u"U",
         key(u"JA1ABC", u"20261220", u"1234", u"20m", u"FT8")},
        {"call sign parts", u"kh0", u"JA1ABC", u"p", u"144.2", u"FM", u"2026/12/20", u"12:34", u"U",
         key(u"KH0/JA1ABC/P", u"20261220", u"1234", u"2m", u"FM")},
        {"JST, same day", u"", u"JA1ABC", u"", u"7.025", u"CW", u"2026/12/20", u"09:00", u"J",
         key(u"JA1ABC", u"20261220", u"0000", u"40m", u"CW")},
        {"JST, the day before", u"", u"JA1ABC", u"", u"7.025", u"CW", u"2026/12/20", u"08:59", u"J",
         key(u"JA1ABC", u"20261219", u"2359", u"40m", u"CW")},
        {"leap day", u"", u"JA1ABC", u"", u"7.025", u"CW", u"2024/02/29", u"12:34", u"U",
         key(u"JA1ABC", u"20240229", u"1234", u"40m", u"CW")},
        {"JST, the year before", u"", u"JA1ABC", u"", u"7.025", u"CW", u"2026/01/01", u"08:59", u"J",
         key(u"JA1ABC", u"20251231", u"2359", u"40m", u"CW")},
        {"JST, leap day", u"", u"JA1ABC", u"", u"7.025", u"CW", u"2024/03/01", u"03:00", u"J",
         key(u"JA1ABC", u"20240229", u"1800", u"40m", u"CW")},
        {"full-width letters stay", u"", u"ＪＡ１ａｂｃ", u"", u"7.025", u"ＣＷ", u"2026/12/20", u"12:34", u"U",
         key(u"ＪＡ１ａｂｃ", u"20261220", u"1234", u"40m", u"ＣＷ")},
        {"backslash, tab, tilde", u"", u"JA1\\a~b\tc", u"", u"7.025", u"CW", u"2026/12/20", u"12:34", u"U",
         key(u"JA1\\A~B\tC", u"20261220", u"1234", u"40m", u"CW")},
        {"line break", u"", u"JA1\r\nABC", u"", u"7.025", u"CW", u"2026/12/20", u"12:34", u"U",
         key(u"JA1 ABC", u"20261220", u"1234", u"40m", u"CW")},
        {"no band", u"", u"JA1ABC", u"", u"6.5", u"CW", u"2026/12/20", u"12:34", u"U",
         key(u"JA1ABC", u"20261220", u"1234", u"", u"CW")},
        {"no frequency", u"", u"JA1ABC", u"", u"", u"CW", u"2026/12/20", u"12:34", u"U",
         key(u"JA1ABC", u"20261220", u"1234", u"", u"CW")},
        {"control character", u"", u"JA1\x01ABC", u"", u"7.025", u"CW", u"2026/12/20", u"12:34", u"U", {}},
        {"DEL in the suffix", u"", u"JA1ABC", u"P\x7F", u"7.025", u"CW", u"2026/12/20", u"12:34", u"U", {}},
        {"no Windows-31J form", u"", u"JA1ABC", u"", u"7.025", u"CW\U0001F600", u"2026/12/20", u"12:34", u"U", {}},
        {"JST, before the year 1", u"", u"JA1ABC", u"", u"7.025", u"CW", u"0001/01/01", u"08:00", u"J",
         key(u"JA1ABC", u"00001231", u"2300", u"40m", u"CW")},
        {"no calendar date", u"", u"JA1ABC", u"", u"7.025", u"CW", u"2026/02/30", u"12:34", u"J", {}},
        {"no leap day in 1900", u"", u"JA1ABC", u"", u"7.025", u"CW", u"1900/02/29", u"12:34", u"U", {}},
        {"no year 0", u"", u"JA1ABC", u"", u"7.025", u"CW", u"0000/05/03", u"12:34", u"U", {}},
        {"no month 13", u"", u"JA1ABC", u"", u"7.025", u"CW", u"2026/13/01", u"12:34", u"U", {}},
        {"a letter in the day", u"", u"JA1ABC", u"", u"7.025", u"CW", u"2026/12/2x", u"12:34", u"U", {}},
        {"full-width digits", u"", u"JA1ABC", u"", u"7.025", u"CW", u"２０２６/12/20", u"12:34", u"U", {}},
        {"other separators", u"", u"JA1ABC", u"", u"7.025", u"CW", u"2026-12-20", u"12.34", u"U", {}},
        {"no minute 60", u"", u"JA1ABC", u"", u"7.025", u"CW", u"2026/12/20", u"12:60", u"U", {}},
        {"no time of day", u"", u"JA1ABC", u"", u"7.025", u"CW", u"2026/12/20", u"24:00", u"U", {}},
        {"seconds", u"", u"JA1ABC", u"", u"7.025", u"CW", u"2026/12/20", u"12:34:56", u"U", {}},
    };
    for (const Case& c : cases) {
        for (const std::u16string report : {u"599", u"５９９"}) {
            convert::LogRecords made(1);
            for (const auto& [column, text] : {std::pair{1, c.prefix},
                                               {2, c.call},
                                               {3, c.suffix},
                                               {9, report},
                                               {11, c.freq},
                                               {12, c.mode},
                                               {14, c.date},
                                               {15, c.time},
                                               {17, c.zone},
                                               {34, std::u16string(u"ありがとう 73")}}) {
                made.set(1, column, convert::LogValue::text(text));
            }
            const auto records = made.records();
            convert::QsoFields fields;
            SentRecord record;
            if (c.key) {
                ASSERT_TRUE(record.put({*c.key, u"20261220", HeldAs::Added})) << c.what;
            }
            const auto plan = convert::planRun(records, fields, record);
            EXPECT_EQ(plan.held, c.key ? 1 : 0) << c.what << (report == u"599" ? "" : ", full path");
            EXPECT_EQ(plan.toSend.size(), c.key ? 0u : 1u) << c.what;
            // The formatters that write the page make the same key, and refuse a QSO that makes none.
            if (report == u"599") {
                const auto sent = convert::sentQsoOf(records[0], fields);
                EXPECT_EQ(sent ? std::optional(sent->key) : std::nullopt, c.key) << c.what;
            }
        }
    }
}

TEST(UploadRunDayTest, RecordedDayIsTheUtcDate) {
    using namespace std::chrono;
    EXPECT_EQ(convert::recordedDay(sys_days{2026y / 12 / 20} + hours(23) + minutes(59)), u"20261220");
    EXPECT_EQ(convert::recordedDay(sys_days{1999y / 1 / 2}), u"19990102");
}

} // namespace
