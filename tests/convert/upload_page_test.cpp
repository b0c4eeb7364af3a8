// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/upload_page.h"

#include "service/service.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace {

using namespace convert_test;

constexpr std::string_view kAddress = "http://127.0.0.1:1/qslcard/importADIF.cfm";

class UploadPageTest : public ::testing::Test {
protected:
    void read(const fs::path& export_) {
        const auto outcome = convert::log_read(table, export_.u16string());
        ASSERT_TRUE(outcome.ok());
    }
    void readText(const std::u16string& text) {
        writeBytes(dir / "export.csv", sjis(text));
        read(dir / "export.csv");
    }
    platform::Result<void> write(const std::u16string& usr = u"TEST1", const std::u16string& pwd = u"pa\"ss&1") {
        progress.clear();
        return convert::writeUploadPage(table.LogTbl(), fields, usr, pwd, page.u16string(), kAddress,
                                        [this](std::int32_t intRec) { progress.push_back(intRec); });
    }
    // Every name in the page's folder: a failed write must leave no partial or temporary file.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(page.parent_path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    fs::path page = dir / "runtime" / "upload.htm";
    convert::LogTable table;
    convert::QsoFields fields;
    std::vector<std::int32_t> progress;
};

TEST_F(UploadPageTest, WritesThePageOfAnExport) {
    read(testData("basic.csv"));
    ASSERT_EQ(table.lngCount(), 6);
    const auto outcome = write();
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(readBytes(page), readBytes(testData("basic.htm")));
    EXPECT_EQ(progress, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    // The fields keep the last record written.
    EXPECT_EQ(fields.adifCall, u"W//MM");

    EXPECT_TRUE(test_system::isOwnerOnly(page));
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"upload.htm"}));
}

// A mode the ADIF table lists as a submode goes under its mode; a mode of the table, and one it
// does not know, go as the log writes them.
TEST_F(UploadPageTest, ASubmodeGoesUnderItsMode) {
    struct Case {
        std::u16string mode;
        std::string written;
    };
    const Case cases[] = {
        {u"FT4", "<MODE:4>MFSK<SUBMODE:3>FT4<TIME_ON:"},
        {u"js8", "<MODE:4>MFSK<SUBMODE:3>js8<TIME_ON:"},
        {u"USB", "<MODE:3>SSB<SUBMODE:3>USB<TIME_ON:"},
        {u"FT8", "<MODE:3>FT8<TIME_ON:"},
        {u"MFSK", "<MODE:4>MFSK<TIME_ON:"},
        {u"FT2", "<MODE:3>FT2<TIME_ON:"},
    };
    for (const Case& c : cases) {
        readText(exportLine({{2, u"JA1ABC"},
                             {9, u"599"},
                             {11, u"14.080"},
                             {12, c.mode},
                             {14, u"2026/01/02"},
                             {15, u"12:34"},
                             {17, u"U"}}));
        ASSERT_TRUE(write().ok());
        EXPECT_NE(readBytes(page).find(c.written), std::string::npos) << c.written;
    }
}

// A QSL message with quotation marks of its own inside its quotes reaches the service whole.
TEST_F(UploadPageTest, WritesAMessageWithItsOwnQuotationMarksWhole) {
    read(testData("quoted_marks.csv"));
    ASSERT_EQ(table.lngCount(), 2);
    ASSERT_TRUE(write().ok());
    EXPECT_EQ(readBytes(page), readBytes(testData("quoted_marks.htm")));
}

TEST_F(UploadPageTest, EmptyTableGivesFiveLinesAndReplacesALongerPage) {
    writeBytes(page, std::string(100000, 'x') + "\r\n<EOR>\r\n");
    test_system::makeReadableByAll(page);
    ASSERT_TRUE(write(u"JA1ZZZ", u"secret").ok());
    EXPECT_EQ(readBytes(page), readBytes(testData("empty.htm")));
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(test_system::isOwnerOnly(page));
}

// The form's ACTION attribute as the browser reads it: up to the next quotation mark, with the
// named references resolved.
std::string formAction(const std::string& page) {
    const std::string open = "<FORM METHOD=POST ACTION=\"";
    const auto start = page.find(open);
    if (start == std::string::npos) {
        return {};
    }
    const auto first = start + open.size();
    std::string value = page.substr(first, page.find('"', first) - first);
    for (const auto& [reference, c] : {std::pair{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}}) {
        for (auto at = value.find(reference); at != std::string::npos; at = value.find(reference, at + 1)) {
            value.replace(at, std::string_view(reference).size(), 1, c);
        }
    }
    return value;
}

TEST_F(UploadPageTest, FormPostsToTheAddressItIsGiven) {
    for (const std::string_view address :
         {std::string_view(kAddress), std::string_view("http://127.0.0.1:1/import?a=1&b=\"<2>\"&amp;")}) {
        ASSERT_TRUE(
            convert::writeUploadPage(table.LogTbl(), fields, u"JA1ZZZ", u"secret", page.u16string(), address, {}).ok());
        EXPECT_EQ(formAction(readBytes(page)), address);
    }
}

// The form carries the password: the program's own address must post it to the service's import
// endpoint over https, to a named host, with nothing else in the address.
TEST_F(UploadPageTest, ProductionFormPostsOverHttpsToTheImportEndpoint) {
    ASSERT_TRUE(convert::writeUploadPage(table.LogTbl(), fields, u"JA1ZZZ", u"secret", page.u16string(),
                                         service::kUploadAddress, {})
                    .ok());
    const std::string action = formAction(readBytes(page));
    const std::string scheme = "https://";
    const std::string endpoint = "/qslcard/importADIF.cfm";
    ASSERT_EQ(action.rfind(scheme, 0), 0u) << action;
    ASSERT_GT(action.size(), scheme.size() + endpoint.size());
    EXPECT_EQ(action.substr(action.size() - endpoint.size()), endpoint);
    const std::string host = action.substr(scheme.size(), action.size() - scheme.size() - endpoint.size());
    EXPECT_EQ(host.find_first_of("/?#@:&\"<> "), std::string::npos) << host;
    EXPECT_NE(host.find('.'), std::string::npos) << host;
    EXPECT_NE(host.rfind("127.", 0), 0u) << host;
}

TEST_F(UploadPageTest, TwoThousandRecordsAndTheSameFileTwice) {
    std::u16string text;
    for (int r = 0; r < 2000; ++r) {
        text += exportLine({{2, u"JA1ABC"}, {9, u"599"}, {14, u"2001/05/03"}, {15, u"12:34"}});
    }
    readText(text);
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(write().ok());
        const std::string bytes = readBytes(page);
        std::size_t lines = 0;
        for (std::size_t at = bytes.find("<EOR>\r\n"); at != std::string::npos; at = bytes.find("<EOR>\r\n", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, 2000u);
        ASSERT_EQ(progress.size(), 2000u);
        EXPECT_EQ(progress.front(), 1);
        EXPECT_EQ(progress.back(), 2000);
    }
}

using Columns = std::vector<std::pair<int, std::u16string>>;

struct RecordLineCase {
    const char* name;
    Columns changes;  // to TEST1's QSO, as written in the export
    bool quoteEvery;  // every one of the 35 items between quotation marks
    std::string line; // its record line on the page
    friend void PrintTo(const RecordLineCase& c, std::ostream* os) { *os << c.name; }
};

class RecordLineTest : public UploadPageTest, public ::testing::WithParamInterface<RecordLineCase> {};

TEST_P(RecordLineTest, WritesTheRecordLine) {
    const RecordLineCase& c = GetParam();
    Columns columns = {{2, u"TEST1"},       {9, u"599"},    {11, u"7.025"}, {12, u"CW"},
                       {14, u"2001/05/03"}, {15, u"12:34"}, {17, u"J"},     {34, u"TNX"}};
    columns.insert(columns.end(), c.changes.begin(), c.changes.end());
    if (c.quoteEvery) {
        std::map<int, std::u16string> quoted;
        for (int column = 1; column <= 35; ++column) {
            quoted[column] = u"\"\"";
        }
        for (const auto& [column, written] : columns) {
            quoted[column] = u"\"" + written + u"\"";
        }
        columns.assign(quoted.begin(), quoted.end());
    }
    readText(exportLine(columns));
    ASSERT_EQ(table.lngCount(), 1);
    ASSERT_TRUE(write().ok());
    const std::string bytes = readBytes(page);
    EXPECT_NE(bytes.find("\r\n" + c.line + "<EOR>\r\n\""), std::string::npos) << bytes;
}

const std::string kLineUpToTheMessage =
    "<CALL:5>TEST1<FREQ:5>7.025<QSO_DATE:8>20010503<MODE:2>CW<TIME_ON:4>0334<RST_SENT:3>599";

INSTANTIATE_TEST_SUITE_P(
    Values, RecordLineTest,
    ::testing::Values(
        RecordLineCase{"AsWritten", {}, false, kLineUpToTheMessage + "<QSLMSG:3>TNX"},
        RecordLineCase{"EveryItemQuoted", {}, true, kLineUpToTheMessage + "<QSLMSG:3>TNX"},
        RecordLineCase{
            "QuotedEmptyReportIsZero",
            {{9, u""}},
            true,
            "<CALL:5>TEST1<FREQ:5>7.025<QSO_DATE:8>20010503<MODE:2>CW<TIME_ON:4>0334<RST_SENT:1>0<QSLMSG:3>TNX"},
        RecordLineCase{
            "UnquotedEmptyReportIsZero",
            {{9, u""}},
            false,
            "<CALL:5>TEST1<FREQ:5>7.025<QSO_DATE:8>20010503<MODE:2>CW<TIME_ON:4>0334<RST_SENT:1>0<QSLMSG:3>TNX"},
        // A posted form would send each line break as CR LF, past the counted length.
        RecordLineCase{"LineBreaksInTheMessageAreBlanks",
                       {{34, u"TNX\r\nQSO\r73\nGL"}},
                       true,
                       kLineUpToTheMessage + "<QSLMSG:13>TNX QSO 73 GL"},
        RecordLineCase{"LineBreakIsOneCharacterBeforeTheCut",
                       {{34, std::u16string(53, u'x') + u"\r\nyz"}},
                       true,
                       kLineUpToTheMessage + "<QSLMSG:54>" + std::string(53, 'x') + " "},
        RecordLineCase{"LineBreakInTheCallSignIsABlank",
                       {{2, u"TEST\r\n1"}},
                       true,
                       "<CALL:6>TEST 1<FREQ:5>7.025<QSO_DATE:8>20010503<MODE:2>CW<TIME_ON:4>0334<RST_SENT:3>599"
                       "<QSLMSG:3>TNX"},
        RecordLineCase{"TabIsKept", {{34, u"TNX\t73"}}, false, kLineUpToTheMessage + "<QSLMSG:6>TNX\t73"},
        RecordLineCase{"ControlCharacterAfterTheCutIsDropped",
                       {{34, std::u16string(54, u'x') + u"\u0001"}},
                       false,
                       kLineUpToTheMessage + "<QSLMSG:54>" + std::string(54, 'x')},
        RecordLineCase{"ControlCharactersInColumnsNotUploaded",
                       {{5, u"\u0001"}, {10, u"\u007F"}},
                       false,
                       kLineUpToTheMessage + "<QSLMSG:3>TNX"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    Columns changes;       // to the second QSO, JH1XYZ with a sound date and time
    std::u16string phrase; // what the message says about it
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedRecordTest : public UploadPageTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    // Records made directly: a file in Windows-31J cannot hold every fault.
    void setRecord(std::size_t r, const Columns& columns) {
        for (const auto& [c, v] : columns) {
            m_records.set(r, c, convert::LogValue::unquoted(v));
        }
    }
    platform::Result<void> writeRecords() {
        return convert::writeUploadPage(m_records.records(), fields, u"TEST1", u"secret", page.u16string(), kAddress,
                                        [this](std::int32_t intRec) { progress.push_back(intRec); });
    }

private:
    convert::LogRecords m_records{2};
};

TEST_P(RefusedRecordTest, NamesTheQsoAndWritesNothing) {
    writeBytes(page, "earlier page");
    setRecord(1, {{2, u"JA1ABC"}, {14, u"2001/05/03"}, {15, u"12:34"}});
    Columns second = {{2, u"JH1XYZ"}, {14, u"2001/05/03"}, {15, u"12:34"}};
    second.insert(second.end(), GetParam().changes.begin(), GetParam().changes.end());
    setRecord(2, second);
    const auto outcome = writeRecords();
    EXPECT_FALSE(outcome.ok());
    EXPECT_NE(outcome.message().find(u"2件目のQSO（コールサイン「JH1XYZ"), std::u16string::npos);
    EXPECT_NE(outcome.message().find(GetParam().phrase), std::u16string::npos);
    EXPECT_EQ(readBytes(page), "earlier page");
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"upload.htm"}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedRecordTest,
    ::testing::Values(
        RefusalCase{"ReportOutOfRange", {{9, u"40000"}}, u"RST（9列目）「40000」"},
        RefusalCase{"ReportNotANumber", {{9, u"5NN"}}, u"RST（9列目）「5NN」"},
        RefusalCase{"NoSuchDate", {{14, u"2001/02/29"}}, u"日付（14列目）「2001/02/29」"},
        RefusalCase{"NoSuchJstDate", {{14, u"2001/02/29"}, {17, u"J"}}, u"日付（14列目）"},
        RefusalCase{"NoSuchTime", {{15, u"24:00"}}, u"時刻（15列目）「24:00」"},
        RefusalCase{"NoSuchJstTime", {{15, u"12:60"}, {17, u"J"}}, u"時刻（15列目）"},
        RefusalCase{"TimeWithSeconds", {{15, u"12:34:56"}}, u"時刻（15列目）「12:34:56」"},
        RefusalCase{"TimeWithThreeHourDigits", {{15, u"123:45"}, {17, u"J"}}, u"時刻（15列目）「123:45」"},
        RefusalCase{"DateWithoutSlashes", {{14, u"20010503"}}, u"日付（14列目）「20010503」"},
        RefusalCase{"DateWithATime", {{14, u"2001/05/03 01:15"}, {17, u"J"}}, u"日付（14列目）「2001/05/03 01:15」"},
        RefusalCase{"MessageWithoutForm", {{34, u"73 \u2014 GL"}}, u"QSLメッセージ（34列目）にWindows-31J"},
        RefusalCase{"ModeWithoutForm", {{12, u"\u00A5"}}, u"モード（12列目）にWindows-31J"},
        RefusalCase{"FreqWithoutForm", {{11, u"7\u2212"}}, u"周波数（11列目）にWindows-31J"},
        RefusalCase{"SuffixWithoutForm", {{3, u"\u301C"}}, u"サフィックス（3列目）にWindows-31J"},
        RefusalCase{"CallSignWithoutForm", {{1, u"KH0"}, {2, u"JH1XYZ\u2016"}}, u"コールサイン（2列目）にWindows-31J"},
        // A browser would post these changed (a NUL as U+FFFD) or cut.
        RefusalCase{"NulInThePrefix", {{1, std::u16string(u"K\0", 2)}}, u"プリフィックス（1列目）に制御文字（U+0000）"},
        RefusalCase{"NulInTheCallSign",
                    {{2, std::u16string(u"JH1XYZ\0", 7)}},
                    u"「JH1XYZ\uFFFD」）のコールサイン（2列目）に制御文字（U+0000）"},
        RefusalCase{"FormFeedInTheSuffix", {{3, u"\f"}}, u"サフィックス（3列目）に制御文字（U+000C）"},
        RefusalCase{"EscapeInTheFrequency", {{11, u"7.025\u001B"}}, u"周波数（11列目）に制御文字（U+001B）"},
        RefusalCase{"DeleteInTheMode", {{12, u"C\u007FW"}}, u"モード（12列目）に制御文字（U+007F）"},
        RefusalCase{"BellInTheMessage", {{34, u"TNX\a"}}, u"QSLメッセージ（34列目）に制御文字（U+0007）"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadPageTest, AccountWithoutAWindows31JFormIsRefusedWithoutShowingIt) {
    writeBytes(page, "earlier page");
    const std::u16string secret = u"sec\u00A5ret";
    const auto pwd = write(u"TEST1", secret);
    EXPECT_FALSE(pwd.ok());
    EXPECT_NE(pwd.message().find(u"パスワード"), std::u16string::npos);
    EXPECT_EQ(pwd.message().find(u"sec"), std::u16string::npos);
    const auto control = write(u"TEST1", u"sec\u0001ret");
    EXPECT_FALSE(control.ok());
    EXPECT_NE(control.message().find(u"パスワードに制御文字"), std::u16string::npos);
    EXPECT_EQ(control.message().find(u"sec"), std::u16string::npos);
    const auto usr = write(u"JA1\u2016", u"secret");
    EXPECT_FALSE(usr.ok());
    EXPECT_NE(usr.message().find(u"ユーザー名"), std::u16string::npos);
    EXPECT_EQ(readBytes(page), "earlier page");
}

TEST_F(UploadPageTest, PageThatCannotBeWrittenNamesThePathAndTheReason) {
    struct Case {
        fs::path path;
        std::errc reason;
    };
    fs::create_directories(dir / "runtime" / "folder.htm");
    const Case cases[] = {
        {dir / "missing" / "upload.htm", std::errc::no_such_file_or_directory},
        {dir / "runtime" / "folder.htm", std::errc::is_a_directory},
    };
    for (const auto& c : cases) {
        page = c.path;
        const auto outcome = write();
        EXPECT_FALSE(outcome.ok());
        EXPECT_NE(outcome.message().find(c.path.u16string()), std::u16string::npos);
        EXPECT_NE(outcome.message().find(test_system::writeFailureReason(c.reason)), std::u16string::npos)
            << std::string(outcome.message().begin(), outcome.message().end());
    }
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"folder.htm"}));
}

} // namespace
