// SPDX-License-Identifier: GPL-3.0-or-later
#include "reply/reply_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

using reply::LineKind;
using reply::LoadFailure;
using reply::PageKind;
using reply::ReplyLine;
using reply::ReplySummary;

std::string utf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

using reply::ErrorKind;
using reply::SentPage;
using reply::SentQso;
using reply::UploadOutcome;

// What a summary should hold besides its lines.
struct Counts {
    PageKind page = PageKind::Reply;
    bool hasResult = false;
    int added = 0;
    int received = 0;
    int duplicates = 0;
    int refused = 0;
    int cautions = 0;
    int taken = 0;
    int errors = 0;
    int unknown = 0;
    ErrorKind error = ErrorKind::None;
};

struct ReadCase {
    const char* name;
    std::u16string page;
    Counts counts;
    std::vector<ReplyLine> lines;
};

ReplyLine result(std::u16string text, int added, int received) {
    return {.kind = LineKind::Result, .text = std::move(text), .added = added, .received = received};
}

ReplyLine qsoLine(LineKind kind, std::u16string text, std::u16string date, std::u16string call, std::u16string band,
                  std::u16string mode, std::u16string field, std::u16string value) {
    return {.kind = kind,
            .text = std::move(text),
            .date = std::move(date),
            .call = std::move(call),
            .band = std::move(band),
            .mode = std::move(mode),
            .field = std::move(field),
            .value = std::move(value)};
}

ReplyLine kindOnly(LineKind kind, std::u16string text) {
    return {.kind = kind, .text = std::move(text)};
}

ReplyLine error(ErrorKind kind, std::u16string text, std::u16string date = {}, std::u16string time = {},
                std::u16string until = {}) {
    return {.kind = LineKind::Error,
            .text = std::move(text),
            .date = std::move(date),
            .time = std::move(time),
            .error = kind,
            .until = std::move(until)};
}

const std::u16string kDuplicateLine = u"Warning: Y=2013 M=08 D=11 F6ARS 15M JT65 Bad record: Duplicate";
const ReplyLine kDuplicate =
    qsoLine(LineKind::Duplicate, kDuplicateLine, u"20130811", u"F6ARS", u"15M", u"JT65", u"record", u"Duplicate");
const std::u16string kBadModeLine = u"Warning: Y=2026 M=10 D=06 JA1ABC 20M FT2 Bad Mode: FT2";
const ReplyLine kBadMode =
    qsoLine(LineKind::Refused, kBadModeLine, u"20261006", u"JA1ABC", u"20M", u"FT2", u"Mode", u"FT2");
const std::u16string kUnknownLine = u"The moon is not in the right phase for uploads";
const std::u16string kWrongAccountLine = u"Error: No match on eQSL_User/eQSL_Pswd";

// The reply a full upload gets, as the page's HTML and as the text the engine shows of it (which
// drops the opening comment).
const std::u16string kReplyHtml = u"<HTML>\r\n<BODY>\r\n<!-- Reply form eQSL.cc ADIF Real-time Interface -->\r\n"
                                  u"Information: Received 4321 bytes<BR>\r\n" +
                                  kDuplicateLine + u"<BR>\r\n" + kBadModeLine +
                                  u"<BR>\r\nResult: 18 out of 20 records added<BR>\r\n</BODY>\r\n</HTML>\r\n";
const std::u16string kReplyText = u"Information: Received 4321 bytes\n" + kDuplicateLine + u"\n" + kBadModeLine +
                                  u"\nResult: 18 out of 20 records added\n";
const std::vector<ReplyLine> kReplyLines = {
    {.kind = LineKind::Information, .text = u"Information: Received 4321 bytes", .bytes = 4321},
    kDuplicate,
    kBadMode,
    result(u"Result: 18 out of 20 records added", 18, 20)};
const Counts kReplyCounts = {.hasResult = true, .added = 18, .received = 20, .duplicates = 1, .refused = 1};

// What the engine shows when the connection is refused.
const std::u16string kEngineErrorPage = u"This site can\u2019t be reached\n127.0.0.1 refused to connect.\nTry:\n\n"
                                        u"Checking the connection\nChecking the proxy and the firewall\n"
                                        u"ERR_CONNECTION_REFUSED\nReload\nDetails";

const std::vector<ReadCase> kReadCases = {
    {"Result",
     u"Result: 18 out of 20 records added",
     {.hasResult = true, .added = 18, .received = 20},
     {result(u"Result: 18 out of 20 records added", 18, 20)}},
    {"ResultNothingRead",
     u"Result: 0 out of 0 records added",
     {.hasResult = true},
     {result(u"Result: 0 out of 0 records added", 0, 0)}},
    {"Duplicate", kDuplicateLine, {.duplicates = 1}, {kDuplicate}},
    {"BadMode", kBadModeLine, {.refused = 1}, {kBadMode}},
    {"BadBandOneDigitDate",
     u"Warning: Y=2026 M=1 D=6 JA1ABC 1M CW Bad Band: 1M",
     {.refused = 1},
     {qsoLine(LineKind::Refused, u"Warning: Y=2026 M=1 D=6 JA1ABC 1M CW Bad Band: 1M", u"20260106", u"JA1ABC", u"1M",
              u"CW", u"Band", u"1M")}},
    {"BadBandFreq",
     u"Warning: Y=2026 M=10 D=06 JA1ABC 99M CW Bad Band/Freq: 99M",
     {.refused = 1},
     {qsoLine(LineKind::Refused, u"Warning: Y=2026 M=10 D=06 JA1ABC 99M CW Bad Band/Freq: 99M", u"20261006", u"JA1ABC",
              u"99M", u"CW", u"Band/Freq", u"99M")}},
    {"WarningWithoutQso",
     u"Warning: Bad record: Duplicate",
     {.duplicates = 1},
     {qsoLine(LineKind::Duplicate, u"Warning: Bad record: Duplicate", u"", u"", u"", u"", u"record", u"Duplicate")}},
    {"WarningWithoutBand",
     u"Warning: Y=2026 M=10 D=06 JA1ABC FT2 Bad Mode: FT2",
     {.refused = 1},
     {qsoLine(LineKind::Refused, u"Warning: Y=2026 M=10 D=06 JA1ABC FT2 Bad Mode: FT2", u"20261006", u"JA1ABC", u"",
              u"FT2", u"Mode", u"FT2")}},
    {"Caution",
     u"Caution: Y=2013 M=08 D=11 F6ARS 15M JT65 Unusual RST: 5",
     {.cautions = 1},
     {{.kind = LineKind::Caution,
       .text = u"Caution: Y=2013 M=08 D=11 F6ARS 15M JT65 Unusual RST: 5",
       .value = u"Y=2013 M=08 D=11 F6ARS 15M JT65 Unusual RST: 5"}}},
    {"InformationReceived",
     u"Information: Received 120 bytes",
     {},
     {{.kind = LineKind::Information, .text = u"Information: Received 120 bytes", .bytes = 120}}},
    {"InformationFromLinesAreCounted",
     u"Information: From: JA1ZZZ To: F6ARS Date: 20130811\nInformation: From: JA1ZZZ To: JA1XYZ\n"
     u"Result: 2 out of 2 records added",
     {.hasResult = true, .added = 2, .received = 2, .taken = 2},
     {kindOnly(LineKind::Taken, u"Information: From: JA1ZZZ To: F6ARS Date: 20130811"),
      kindOnly(LineKind::Taken, u"Information: From: JA1ZZZ To: JA1XYZ"),
      result(u"Result: 2 out of 2 records added", 2, 2)}},
    // Every form of the service's errors: each means that nothing was registered.
    {"ErrorWrongAccount",
     kWrongAccountLine,
     {.errors = 1, .error = ErrorKind::WrongAccount},
     {error(ErrorKind::WrongAccount, kWrongAccountLine)}},
    {"ErrorNoSuchUser",
     u"Error: No such Username/Password found",
     {.errors = 1, .error = ErrorKind::WrongAccount},
     {error(ErrorKind::WrongAccount, u"Error: No such Username/Password found")}},
    {"ErrorNoAccountForTheDate",
     u"Error: No match on eQSL_User/eQSL_Pswd for date 20231114 22:13",
     {.errors = 1, .error = ErrorKind::NoAccountForDate},
     {error(ErrorKind::NoAccountForDate, u"Error: No match on eQSL_User/eQSL_Pswd for date 20231114 22:13", u"20231114",
            u"2213")}},
    {"ErrorNoAccountForADateWrittenOtherwise",
     u"Error: No match on eQSL_User/eQSL_Pswd for date 2023-11-14\nError: No match on eQSL_User/eQSL_Pswd for date ?",
     {.errors = 2, .error = ErrorKind::NoAccountForDate},
     {error(ErrorKind::NoAccountForDate, u"Error: No match on eQSL_User/eQSL_Pswd for date 2023-11-14", u"20231114"),
      error(ErrorKind::NoAccountForDate, u"Error: No match on eQSL_User/eQSL_Pswd for date ?")}},
    {"ErrorMissingUser",
     u"Error: Missing eQSL_User",
     {.errors = 1, .error = ErrorKind::MissingUser},
     {error(ErrorKind::MissingUser, u"Error: Missing eQSL_User")}},
    {"ErrorMissingPassword",
     u"Error: Missing eQSL_Pswd",
     {.errors = 1, .error = ErrorKind::MissingPassword},
     {error(ErrorKind::MissingPassword, u"Error: Missing eQSL_Pswd")}},
    {"ErrorMissingData",
     u"Error: Missing ADIFData parameter",
     {.errors = 1, .error = ErrorKind::MissingData},
     {error(ErrorKind::MissingData, u"Error: Missing ADIFData parameter")}},
    {"ErrorMultipleAccounts",
     u"Error: Multiple accounts match eQSL_User/eQSL_Pswd",
     {.errors = 1, .error = ErrorKind::MultipleAccounts},
     {error(ErrorKind::MultipleAccounts, u"Error: Multiple accounts match eQSL_User/eQSL_Pswd")}},
    {"ErrorMultipleAccountsForTheDate",
     u"Error: Multiple accounts match eQSL_User/eQSL_Pswd for date 20231114",
     {.errors = 1, .error = ErrorKind::MultipleAccounts},
     {error(ErrorKind::MultipleAccounts, u"Error: Multiple accounts match eQSL_User/eQSL_Pswd for date 20231114",
            u"20231114")}},
    {"ErrorSystemDown",
     u"Error: The system is down for maintenance until 0300Z",
     {.errors = 1, .error = ErrorKind::SystemDown},
     {error(ErrorKind::SystemDown, u"Error: The system is down for maintenance until 0300Z", {}, {}, u"0300")}},
    {"ErrorNamingATimeToWaitFor",
     u"Error: Please try again until 300Z",
     {.errors = 1, .error = ErrorKind::SystemDown},
     {error(ErrorKind::SystemDown, u"Error: Please try again until 300Z", {}, {}, u"0300")}},
    // These also come without a prefix, and the page is still the service's.
    {"MaintenanceWithoutPrefix",
     u"Scheduled maintenance until 0300 UTC",
     {.errors = 1, .error = ErrorKind::SystemDown},
     {error(ErrorKind::SystemDown, u"Scheduled maintenance until 0300 UTC", {}, {}, u"0300")}},
    {"SystemDownWithoutPrefix",
     u"eQSL is down for a backup until 15:30 Z",
     {.errors = 1, .error = ErrorKind::SystemDown},
     {error(ErrorKind::SystemDown, u"eQSL is down for a backup until 15:30 Z", {}, {}, u"1530")}},
    {"ProcessorOverload",
     u"Processor Overload",
     {.errors = 1, .error = ErrorKind::Overload},
     {error(ErrorKind::Overload, u"Processor Overload")}},
    {"ErrorOfAnotherText",
     u"Error: Database busy\nResult: 0 out of 3 records added",
     {.hasResult = true, .received = 3, .errors = 1, .error = ErrorKind::Other},
     {error(ErrorKind::Other, u"Error: Database busy"), result(u"Result: 0 out of 3 records added", 0, 3)}},
    {"FullReplyHtml", kReplyHtml, kReplyCounts, kReplyLines},
    {"FullReplyTextWithoutTheComment", kReplyText, kReplyCounts, kReplyLines},
    {"CrLfAndCrLineEnds",
     u"Result: 18 out of 20 records added\r\n" + kDuplicateLine + u"\r" + kBadModeLine + u"\r\n\r\n",
     {.hasResult = true, .added = 18, .received = 20, .duplicates = 1, .refused = 1},
     {result(u"Result: 18 out of 20 records added", 18, 20), kDuplicate, kBadMode}},
    {"BrVariantsWithoutLineEnds",
     u"<!-- Reply form eQSL.cc ADIF Real-time Interface -->" + kDuplicateLine + u"<br/>" + kBadModeLine +
         u"<Br >Result: 18 out of 20 records added<br />",
     {.hasResult = true, .added = 18, .received = 20, .duplicates = 1, .refused = 1},
     {kDuplicate, kBadMode, result(u"Result: 18 out of 20 records added", 18, 20)}},
    {"HtmlEntitiesAndSpaces",
     u"<p>Result:&nbsp;1 out of 1 records added</p><p>Warning: Tom &amp; Jerry &lt;here&gt;</p>",
     {.hasResult = true, .added = 1, .received = 1, .unknown = 1},
     {result(u"Result: 1 out of 1 records added", 1, 1), kindOnly(LineKind::Unknown, u"Warning: Tom & Jerry <here>")}},
    {"UpperCaseAndExtraBlanks",
     u"  RESULT :18   OUT   OF 20 RECORDS ADDED.  \n\tWARNING:y = 2013 m= 8 d =11  f6ars 15m jt65 BAD RECORD : "
     u"DUPLICATE \n error : NO MATCH ON EQSL_USER / EQSL_PSWD\n information:received  7 BYTES",
     {.hasResult = true, .added = 18, .received = 20, .duplicates = 1, .errors = 1, .error = ErrorKind::WrongAccount},
     {result(u"RESULT :18   OUT   OF 20 RECORDS ADDED.", 18, 20),
      qsoLine(LineKind::Duplicate, u"WARNING:y = 2013 m= 8 d =11  f6ars 15m jt65 BAD RECORD : DUPLICATE", u"20130811",
              u"f6ars", u"15m", u"jt65", u"RECORD", u"DUPLICATE"),
      error(ErrorKind::WrongAccount, u"error : NO MATCH ON EQSL_USER / EQSL_PSWD"),
      {.kind = LineKind::Information, .text = u"information:received  7 BYTES", .bytes = 7}}},
    {"UnknownLinesKept",
     u"Result: 1 out of 2 records added\n" + kUnknownLine +
         u"\nWarning: something odd\nResult: lots out of 2 records added\nInformation: Server in maintenance",
     {.hasResult = true, .added = 1, .received = 2, .unknown = 4},
     {result(u"Result: 1 out of 2 records added", 1, 2), kindOnly(LineKind::Unknown, kUnknownLine),
      kindOnly(LineKind::Unknown, u"Warning: something odd"),
      kindOnly(LineKind::Unknown, u"Result: lots out of 2 records added"),
      kindOnly(LineKind::Unknown, u"Information: Server in maintenance")}},
    {"FirstResultCounts",
     u"Result: 1 out of 2 records added\nResult: 5 out of 9 records added",
     {.hasResult = true, .added = 1, .received = 2},
     {result(u"Result: 1 out of 2 records added", 1, 2), result(u"Result: 5 out of 9 records added", 5, 9)}},
    {"CommentOnly", u"<HTML><!-- Reply form eQSL.cc ADIF Real-time Interface --></HTML>", {}, {}},
    {"Empty", u"", {.page = PageKind::Empty}, {}},
    {"OnlyBlanksAndLineEnds", u"  \r\n\t\n \u3000 <BR>", {.page = PageKind::Empty}, {}},
    {"EmptyHtml", u"<html><head><title></title></head><body></body></html>", {.page = PageKind::Empty}, {}},
    {"EngineErrorPage", kEngineErrorPage, {.page = PageKind::NotReply}, {}},
    {"LoginPage",
     u"<html><head><title>Log in</title><script>var Result = 'x: 1';</script></head><body>"
     u"Username: <input name=Callsign><br>Password: <input type=password></body></html>",
     {.page = PageKind::NotReply},
     {}},
    {"ServerErrorPage", u"502 Bad Gateway\nnginx", {.page = PageKind::NotReply}, {}},
    {"FromLinesAloneAreNoReply", u"From: someone@example.org\nTo: you", {.page = PageKind::NotReply}, {}},
    {"UnknownLineOnly", kUnknownLine, {.page = PageKind::NotReply}, {}},
};

// A failing case is named by its name, not by its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

void expectLine(const ReplyLine& got, const ReplyLine& want) {
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(utf8(got.text), utf8(want.text));
    EXPECT_EQ(utf8(got.date), utf8(want.date));
    EXPECT_EQ(utf8(got.time), utf8(want.time));
    EXPECT_EQ(utf8(got.call), utf8(want.call));
    EXPECT_EQ(utf8(got.band), utf8(want.band));
    EXPECT_EQ(utf8(got.mode), utf8(want.mode));
    EXPECT_EQ(utf8(got.field), utf8(want.field));
    EXPECT_EQ(utf8(got.value), utf8(want.value));
    EXPECT_EQ(got.sent, want.sent);
    EXPECT_EQ(got.added, want.added);
    EXPECT_EQ(got.received, want.received);
    EXPECT_EQ(got.bytes, want.bytes);
    EXPECT_EQ(got.error, want.error);
    EXPECT_EQ(utf8(got.until), utf8(want.until));
}

class ReadReplyTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadReplyTest, GivesTheSummary) {
    const ReadCase& c = GetParam();
    const ReplySummary s = reply::readReply(c.page);
    EXPECT_EQ(s.page, c.counts.page);
    EXPECT_EQ(s.hasResult, c.counts.hasResult);
    EXPECT_EQ(s.added, c.counts.added);
    EXPECT_EQ(s.received, c.counts.received);
    EXPECT_EQ(s.duplicates, c.counts.duplicates);
    EXPECT_EQ(s.refused, c.counts.refused);
    EXPECT_EQ(s.cautions, c.counts.cautions);
    EXPECT_EQ(s.taken, c.counts.taken);
    EXPECT_EQ(s.errors, c.counts.errors);
    EXPECT_EQ(s.unknown, c.counts.unknown);
    EXPECT_EQ(s.error, c.counts.error);
    ASSERT_EQ(s.lines.size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        expectLine(s.lines[i], c.lines[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ReadReplyTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The page that was posted: two QSOs with F6ARS on one UTC day, the second of them late in the
// evening (JST next day), one refused for its mode.
const SentPage kSent = {
    .user = u"JA1ZZZ",
    .password = u"p&s\"<w>d",
    .qsos =
        {{.call = u"F6ARS", .date = u"20130811", .time = u"0312", .freq = u"21.074", .band = u"15M", .mode = u"JT65"},
         {.call = u"F6ARS", .date = u"20130811", .time = u"1515", .freq = u"21.076", .band = u"15M", .mode = u"JT65"},
         {.call = u"F6ARS", .date = u"20130811", .time = u"1600", .freq = u"7.074", .band = u"40M", .mode = u"JT65"},
         {.call = u"JA1ABC", .date = u"20261006", .time = u"0930", .freq = u"14.1", .band = u"20M", .mode = u"FT2"},
         {.call = u"JA1ABC", .date = u"20261006", .time = u"0931", .freq = u"99", .band = u"", .mode = u"CW"}},
};

// Each duplicate or refusal names the QSO of the page with its call sign, UTC date, band and mode, in
// the page's order; a line that no QSO matches names none.
TEST(ReplyMatchTest, NamesTheQsosOfThePage) {
    const std::u16string page =
        kDuplicateLine + u"\n" + u"warning: y=2013 m=8 d=11 f6ars 15m jt65 bad record: duplicate\n" + kDuplicateLine +
        u"\nWarning: Y=2013 M=08 D=11 F6ARS 40M JT65 Bad record: Duplicate\n" + kBadModeLine +
        u"\nWarning: Y=2026 M=10 D=06 JA1ABC 99M CW Bad Band/Freq: 99M\n" +
        u"Warning: Y=2013 M=08 D=12 F6ARS 15M JT65 Bad record: Duplicate\n" +
        u"Warning: Y=2026 M=10 D=06 JA1ABC 20M SSB Bad Mode: SSB\n" + u"Result: 0 out of 5 records added";
    const ReplySummary s = reply::readReply(page, kSent);
    std::vector<std::int32_t> named;
    for (const ReplyLine& line : s.lines) {
        if (line.kind == LineKind::Duplicate || line.kind == LineKind::Refused) named.push_back(line.sent);
    }
    // The third 15M duplicate has no QSO left of its own and names the first again.
    EXPECT_EQ(named, (std::vector<std::int32_t>{0, 1, 0, 2, 3, 4, -1, -1}));
    EXPECT_EQ(s.sent, kSent.qsos);
}

struct TextCase {
    const char* name;
    std::u16string page;
    std::u16string summary;
    std::u16string status;
};

const std::vector<TextCase> kTextCases = {
    {"DuplicatesByTheirJstDateAndTime",
     u"Result: 2 out of 5 records added\n" + kDuplicateLine + u"\n" + kDuplicateLine +
         u"\nWarning: Y=2013 M=08 D=12 JA1XYZ 40M CW Bad record: Duplicate",
     u"eQSLに5件中2件が登録されました。\n重複（すでに登録済み）3件:\n・2013/08/11 12:12 JST F6ARS 15M JT65\n"
     u"・2013/08/12 00:15 JST F6ARS 15M JT65\n・2013/08/12 UTC JA1XYZ 40M CW",
     u"eQSL: 5件中2件登録、重複3件"},
    {"RefusalsWithTheirReasonAndTheLine",
     u"Result: 3 out of 5 records added\n" + kBadModeLine +
         u"\nWarning: Y=2026 M=10 D=06 JA1ABC 99M CW Bad Band/Freq: 99M",
     u"eQSLに5件中3件が登録されました。\n登録されなかったQSO 2件:\n"
     u"・2026/10/06 18:30 JST JA1ABC 20M FT2: モード「FT2」はeQSLで使えません\n　　" +
         kBadModeLine +
         u"\n・2026/10/06 18:31 JST JA1ABC 99M CW: バンドか周波数「99M」はeQSLで使えません\n"
         u"　　Warning: Y=2026 M=10 D=06 JA1ABC 99M CW Bad Band/Freq: 99M",
     u"eQSL: 5件中3件登録、登録不可2件"},
    {"OtherRefusalReasons",
     u"Warning: Y=2026 M=10 D=06 JA1ABC 20M FT2 Bad Date: 20261006\n"
     u"Warning: Y=2026 M=10 D=06 JA1ABC 20M FT2 Bad Time: 2460\n"
     u"Warning: Y=2026 M=10 D=06 JA1ABC 20M FT2 Bad Call: JA1ABC\n"
     u"Warning: Y=2026 M=10 D=06 JA1ABC 20M FT2 Bad Antenna: bent",
     u"eQSLの返事から登録件数を読み取れませんでした。\n登録されなかったQSO 4件:\n"
     u"・2026/10/06 18:30 JST JA1ABC 20M FT2: 日付「20261006」をeQSLが受け付けませんでした\n"
     u"　　Warning: Y=2026 M=10 D=06 JA1ABC 20M FT2 Bad Date: 20261006\n"
     u"・2026/10/06 18:30 JST JA1ABC 20M FT2: 時刻「2460」をeQSLが受け付けませんでした\n"
     u"　　Warning: Y=2026 M=10 D=06 JA1ABC 20M FT2 Bad Time: 2460\n"
     u"・2026/10/06 18:30 JST JA1ABC 20M FT2: コールサイン「JA1ABC」をeQSLが受け付けませんでした\n"
     u"　　Warning: Y=2026 M=10 D=06 JA1ABC 20M FT2 Bad Call: JA1ABC\n"
     u"・2026/10/06 18:30 JST JA1ABC 20M FT2: 理由: Bad Antenna: bent\n"
     u"　　Warning: Y=2026 M=10 D=06 JA1ABC 20M FT2 Bad Antenna: bent",
     u"eQSL: 登録件数を読み取れませんでした"},
    {"CautionsAndTakenLines",
     u"Information: From: JA1ZZZ To: F6ARS\nInformation: From: JA1ZZZ To: JA1ABC\n"
     u"Caution: Y=2013 M=08 D=11 F6ARS 15M JT65 Unusual RST: 5\nInformation: Received 300 bytes\n"
     u"Result: 2 out of 2 records added",
     u"eQSLに2件中2件が登録されました。\n注意（登録はされました）1件:\n・Y=2013 M=08 D=11 F6ARS 15M JT65 Unusual RST: "
     u"5\n"
     u"eQSLが受け付けたQSO（From: の行）: 2件\neQSLが受け取ったデータ: 300バイト",
     u"eQSL: 2件中2件登録、注意1件"},
    {"WrongAccount", kWrongAccountLine + u"\nResult: 0 out of 0 records added",
     u"何も登録されませんでした。コールサインかパスワードが違います。設定（設定ボタン）で確かめて下さい。",
     u"eQSL: 何も登録されませんでした（コールサインかパスワードが違います）"},
    {"NoAccountForTheDate", u"Error: No match on eQSL_User/eQSL_Pswd for date 20231114 22:13",
     u"何も登録されませんでした。コールサインとパスワードは合っていますが、2023/11/14 22:13 UTC（日本時間 2023/11/15 "
     u"07:13）を含むアカウントかQTHプロファイルがeQSLにありません。eQSLのQTHプロファイルの期間を確かめて下さい。",
     u"eQSL: 何も登録されませんでした（2023/11/14のQSOを含むアカウントがありません）"},
    {"MissingUser", u"Error: Missing eQSL_User",
     u"何も登録されませんでした。eQSLにコールサインが届きませんでした。設定でコールサインを入力して下さい。",
     u"eQSL: 何も登録されませんでした（コールサインが届きませんでした）"},
    {"MissingPassword", u"Error: Missing eQSL_Pswd",
     u"何も登録されませんでした。eQSLにパスワードが届きませんでした。設定でパスワードを入力して下さい。",
     u"eQSL: 何も登録されませんでした（パスワードが届きませんでした）"},
    {"MissingData", u"Error: Missing ADIFData parameter",
     u"何も登録されませんでした。eQSLにQSOのデータ（ADIFData）が届きませんでした。もう一度アップロードして下さい。",
     u"eQSL: 何も登録されませんでした（データが届きませんでした）"},
    {"MultipleAccounts", u"Error: Multiple accounts match eQSL_User/eQSL_Pswd for date 20231114",
     u"何も登録されませんでした。このコールサインとパスワードに合うアカウント（QTHプロファイル）が複数あり、eQSLはど"
     u"れに登録するか決められませんでした（2023/11/14）。eQSLのQTHプロファイルの期間が重ならないようにして下さい。",
     u"eQSL: 何も登録されませんでした（合うアカウントが複数あります）"},
    {"SystemDownUntil", u"Error: The system is down for maintenance until 1630Z",
     u"何も登録されませんでした。eQSLは 16:30 UTC（日本時間 01:30）まで停止中です。その後でもう一度アップロードして下"
     u"さい。",
     u"eQSL: 何も登録されませんでした（16:30 UTC（日本時間 01:30）まで停止中）"},
    {"Overload", u"Processor Overload",
     u"何も登録されませんでした。eQSLが混み合っています（Processor Overload）。しばらくしてからもう一度アップロードして"
     u"下さい。",
     u"eQSL: 何も登録されませんでした（混み合っています。後でもう一度）"},
    {"OtherErrorAsItCame", u"Error: Database busy\n" + kUnknownLine + u"\nError: Try again",
     u"何も登録されませんでした。eQSLがエラーを返しました:\nError: Database busy\nそのままの表示:\n" + kUnknownLine +
         u"\nError: Try again",
     u"eQSL: 何も登録されませんでした（Error: Database busy）"},
    {"NothingRead", u"Result: 0 out of 0 records added", u"eQSLは送ったデータを1件も読み取れませんでした。",
     u"eQSL: 送ったデータを1件も読み取れませんでした"},
    {"FullReply", kReplyHtml,
     u"eQSLに20件中18件が登録されました。\n重複（すでに登録済み）1件:\n・2013/08/11 12:12 JST F6ARS 15M JT65\n"
     u"登録されなかったQSO 1件:\n・2026/10/06 18:30 JST JA1ABC 20M FT2: モード「FT2」はeQSLで使えません\n　　" +
         kBadModeLine + u"\neQSLが受け取ったデータ: 4321バイト",
     u"eQSL: 20件中18件登録、重複1件、登録不可1件"},
    {"EngineErrorPage", kEngineErrorPage,
     u"このページはeQSLからの登録結果ではありません。上のページの表示を確かめて下さい。",
     u"eQSL: 登録結果は表示されませんでした"},
    {"Empty", u"", u"ページが空です。eQSLからの登録結果は表示されていません。",
     u"eQSL: 登録結果は表示されませんでした"},
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReplyTextTest, TellsTheSummaryInJapanese) {
    const TextCase& c = GetParam();
    const ReplySummary s = reply::readReply(c.page, kSent);
    EXPECT_EQ(utf8(reply::summaryText(s)), utf8(c.summary));
    EXPECT_EQ(utf8(reply::statusLine(s)), utf8(c.status));
    EXPECT_EQ(utf8(reply::statusLine(UploadOutcome{.kind = UploadOutcome::Kind::Answered, .summary = s})),
              utf8(c.status));
}

INSTANTIATE_TEST_SUITE_P(Summaries, ReplyTextTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No answer, or an HTTP error status instead of one: the strip tells why, and the status line says
// that the upload did not succeed (or may not have).
TEST(UploadOutcomeTest, TellsWhyNoReplyCame) {
    using Kind = UploadOutcome::Kind;
    struct Case {
        UploadOutcome outcome;
        std::u16string strip; // empty: the strip says nothing of it
        std::u16string status;
    };
    const std::vector<Case> cases = {
        {{.kind = Kind::NotPosted}, u"", u"eQSL: アップロードしませんでした（ページを送る前に閉じました）"},
        {{.kind = Kind::Unanswered}, u"", u"eQSL: 返事を待たずに閉じたため、登録されたかどうか分かりません"},
        {{.kind = Kind::Failed, .failure = LoadFailure::Http, .httpStatus = 500},
         u"eQSLがエラーで応答しました（HTTP "
         u"500）。アップロードは受け付けられていない見込みです。しばらくしてからもう一度"
         u"アップロードして下さい。",
         u"eQSL: アップロードできませんでした（エラー応答 HTTP 500）"},
        {{.kind = Kind::Failed, .failure = LoadFailure::Http, .httpStatus = 503},
         u"eQSLがエラーで応答しました（HTTP "
         u"503）。アップロードは受け付けられていない見込みです。しばらくしてからもう一度"
         u"アップロードして下さい。",
         u"eQSL: アップロードできませんでした（エラー応答 HTTP 503）"},
        {{.kind = Kind::Failed, .failure = LoadFailure::Http},
         u"eQSLがエラーで応答しました。アップロードは受け付けられていない見込みです。しばらくしてからもう一度アップロー"
         u"ド"
         u"して下さい。",
         u"eQSL: アップロードできませんでした（エラー応答）"},
        {{.kind = Kind::Failed, .failure = LoadFailure::Connection},
         u"eQSLに接続できませんでした（ネットワークにつながらないか、接続を断られました）。",
         u"eQSL: アップロードできませんでした（接続できませんでした）"},
        {{.kind = Kind::Failed, .failure = LoadFailure::HostNotFound},
         u"eQSLに接続できませんでした（サーバーの名前が見つかりません）。",
         u"eQSL: アップロードできませんでした（接続できませんでした）"},
        {{.kind = Kind::Failed, .failure = LoadFailure::TimedOut},
         u"eQSLに接続できませんでした（応答がなく時間切れになりました）。",
         u"eQSL: アップロードできませんでした（接続できませんでした）"},
        {{.kind = Kind::Failed, .failure = LoadFailure::Certificate},
         u"eQSLに接続できませんでした（サーバーの証明書を確かめられませんでした）。",
         u"eQSL: アップロードできませんでした（接続できませんでした）"},
        {{.kind = Kind::Failed, .failure = LoadFailure::Other},
         u"eQSLに接続できませんでした（思いがけないエラーが起きました）。",
         u"eQSL: アップロードできませんでした（接続できませんでした）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.status));
        if (!c.strip.empty()) {
            EXPECT_EQ(utf8(reply::loadFailureText(c.outcome.failure, c.outcome.httpStatus)), utf8(c.strip));
        }
        EXPECT_EQ(utf8(reply::statusLine(c.outcome)), utf8(c.status));
        EXPECT_FALSE(c.outcome.answered());
    }
}

// However the service echoes the account, the password is in no text that may be shown: removed by
// its field's name, and by its value in every form the page could carry it in.
TEST(ReplyPasswordTest, NoKeptTextShowsThePassword) {
    struct Echo {
        const char* name;
        std::u16string password;
        std::u16string page;
        std::u16string keptLine; // what is left of the echo line
    };
    const std::u16string wrong = kWrongAccountLine + u"\n";
    const std::u16string html = u"<!-- Reply form eQSL.cc ADIF Real-time Interface -->" + kWrongAccountLine + u"<BR>";
    const std::vector<Echo> echoes = {
        // By the field's name, whatever the password is.
        {"FormField", u"s3cr#t", wrong + u"eQSL_User=JA1ABC eQSL_Pswd=s3cr#t", u"eQSL_User=JA1ABC"},
        // A password may hold blanks, so the rest of the line goes with it.
        {"FormFieldWithBlanks", u"s3cr#t", wrong + u"eqsl_user = JA1ABC EQSL_PSWD = s3cr#t done",
         u"eqsl_user = JA1ABC"},
        {"QueryField", u"s3cr#t", wrong + u"Sent: ?eQSL_User=JA1ABC&eQSL_Pswd=s3cr#t&x=1",
         u"Sent: ?eQSL_User=JA1ABC&&x=1"},
        {"AdifField", u"s3cr#t", wrong + u"ADIF: <EQSL_USER:6>JA1ABC<EQSL_PSWD:6>s3cr#t<EOH>",
         u"ADIF: <EQSL_USER:6>JA1ABC<EOH>"},
        {"AdifFieldEscaped", u"s3cr#t",
         html + u"ADIF: &lt;EQSL_USER:6&gt;JA1ABC&lt;EQSL_PSWD:6:S&gt;s3cr#t&lt;EOH&gt;<BR>",
         u"ADIF: <EQSL_USER:6>JA1ABC<EOH>"},
        {"AdifFieldAsMarkup", u"s3cr#t", html + u"ADIF: <EQSL_USER:6>JA1ABC<EQSL_PSWD:6>s3cr#t<EOH><BR>",
         u"ADIF: JA1ABC"},
        {"WordsField", u"s3cr#t", wrong + u"Account: JA1ABC eQSL_Pswd: s3cr#t", u"Account: JA1ABC"},
        // The ADIF length counts the page's Windows-31J bytes: "パス#1" is 6 of them, not 4
        // characters more, so the text after it stays and a second echo there goes too.
        {"AdifLengthInWindows31JBytes", u"パス#1", wrong + u"<EQSL_PSWD:6>パス#1<EOH> again: <EQSL_PSWD:6>パス#1 end",
         u"<EOH> again:  end"},
        {"AdifLengthOfHalfWidthKana", u"ﾊﾟｽ#1", wrong + u"<EQSL_PSWD:5>ﾊﾟｽ#1<EOH>", u"<EOH>"},
        // By the value: as sent, escaped for HTML, escaped for an address, broken across lines.
        {"ValueAsSent", u"s3cr#t", wrong + u"Your password s3cr#t is not JA1ABC's", u"Your password  is not JA1ABC's"},
        {"ValueAsEntities", u"p&s\"<w>d", html + u"Sent JA1ABC p&amp;s&quot;&lt;w&gt;d here<BR>", u"Sent JA1ABC  here"},
        {"ValueAsNumericEntities", u"p&s\"<w>d", html + u"Sent JA1ABC p&#38;s&#x22;&#60;w&#62;d here<BR>",
         u"Sent JA1ABC  here"},
        {"ValueDoublyEscaped", u"p&s\"<w>d", html + u"Sent JA1ABC p&amp;amp;s&amp;quot;&amp;lt;w&amp;gt;d here<BR>",
         u"Sent JA1ABC  here"},
        {"ValueAsMarkup", u"p&s\"<w>d", html + u"Sent JA1ABC p&s\"<w>d here<BR>", u"Sent JA1ABC  here"},
        {"ValuePercentEscaped", u"p&s\"<w> d", wrong + u"Sent: JA1ABC/p%26s%22%3cw%3E+d/x", u"Sent: JA1ABC//x"},
        {"ValuePercentEscapedWindows31J", u"パス#1", wrong + u"Sent: JA1ABC/%83p%83X%231/x", u"Sent: JA1ABC//x"},
        {"ValuePercentEscapedUtf8", u"パス#1", wrong + u"Sent: JA1ABC/%E3%83%91%E3%82%B9%231/x", u"Sent: JA1ABC//x"},
        {"ValueBrokenByALineBreak", u"s3cr#tpass", wrong + u"JA1ABC s3cr#t\r\npass", u"JA1ABC"},
        {"ValueBrokenByABrTag", u"p&s\"<w>d", html + u"JA1ABC p&amp;s<br />&quot;&lt;w&gt;d<BR>", u"JA1ABC"},
    };
    for (const Echo& e : echoes) {
        SCOPED_TRACE(e.name);
        const ReplySummary s = reply::readReply(e.page, {.user = u"JA1ABC", .password = e.password, .qsos = {}});
        ASSERT_EQ(s.page, PageKind::Reply);
        EXPECT_EQ(s.error, ErrorKind::WrongAccount);
        std::u16string shown = reply::summaryText(s) + reply::statusLine(s);
        for (const ReplyLine& line : s.lines) {
            shown += line.text + line.call + line.value + line.field + line.mode;
        }
        for (const std::u16string& piece : {std::u16string(u"s3cr#t"), e.password}) {
            EXPECT_EQ(shown.find(piece), std::u16string::npos) << utf8(shown);
        }
        ASSERT_GE(s.lines.size(), 2u);
        EXPECT_EQ(utf8(s.lines[1].text), utf8(e.keptLine));
    }
}

// A password that is also a word or a number of the service's costs the shown lines that text,
// never the counts read from them.
TEST(ReplyPasswordTest, AShortPasswordLeavesTheCountsAlone) {
    const ReplySummary s = reply::readReply(u"Result: 18 out of 20 records added\nInformation: Received 18 bytes",
                                            {.user = {}, .password = u"18", .qsos = {}});
    EXPECT_TRUE(s.hasResult);
    EXPECT_EQ(s.added, 18);
    EXPECT_EQ(s.received, 20);
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(utf8(s.lines[0].text), "Result:  out of 20 records added");
    EXPECT_EQ(s.lines[1].bytes, 18);
    EXPECT_EQ(utf8(s.lines[1].text), "Information: Received  bytes");
}

// The program's own golden page, read back as the window reads the page it posted.
TEST(SentPageTest, ReadsTheAccountAndTheQsosOfAnUploadPage) {
    std::ifstream file(ORTOLAN_TEST_DATA "/convert/basic.htm", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    const auto page = reply::readSentPage(bytes);
    ASSERT_TRUE(page);
    EXPECT_EQ(utf8(page->user), "TEST1");
    EXPECT_EQ(utf8(page->password), "pa\"ss&1");
    const std::vector<SentQso> want = {
        {u"TEST1", u"20010503", u"0334", u"7.025", u"40M", u"CW"},
        {u"KH0/JA1ABC/P", u"20010503", u"1234", u"14.0700", u"20M", u"SSB"},
        {u"JH1XYZ/QRP", u"20001231", u"2359", u"21.074", u"15M", u"A&B"},
        {u" /7K1AAA", u"20000229", u"2000", u"", u"", u""},
        {u"JR1QQQ", u"20010503", u"1234", u"7.025", u"40M", u"RTTY"},
        {u"W//MM", u"20040229", u"0000", u"3.5", u"80M", u"CW"},
    };
    ASSERT_EQ(page->qsos.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page->qsos[i], want[i]) << utf8(page->qsos[i].call);
    }
    EXPECT_FALSE(reply::readSentPage("<HTML><BODY>no form</BODY></HTML>"));
}

TEST(SentPageTest, NamesTheBandOfAFrequency) {
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"1.9125", u"160M"},  {u"3.5", u"80M"},   {u"7", u"40M"},     {u"7.3", u"40M"},    {u"7.3001", u""},
        {u"10.125", u"30M"},   {u"50.1", u"6M"},   {u"144.00", u"2M"}, {u"430.5", u"70CM"}, {u"1295", u"23CM"},
        {u"0.1365", u"2190M"}, {u"99", u""},       {u"", u""},         {u"7.0.1", u""},     {u"14,070", u""},
        {u"10368.1", u"3CM"},  {u"99999999", u""},
    };
    for (const auto& [freq, band] : cases) {
        EXPECT_EQ(utf8(reply::bandOf(freq)), utf8(band)) << utf8(freq);
    }
}

} // namespace
