// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/log_table.h"
#include "convert/on_threads.h"

#include "platform/cores.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

using convert::LogTable;
using convert::LogValue;
using namespace convert_test;
using Kind = LogValue::Kind;

// The items 1..n as text: "v1,v2,...".
std::u16string numberedItems(int first, int last, char16_t sep = u',') {
    std::u16string s;
    for (int i = first; i <= last; ++i) {
        if (i != first) {
            s += sep;
        }
        s += u"v";
        for (char c : std::to_string(i)) {
            s += static_cast<char16_t>(c);
        }
    }
    return s;
}

std::u16string records(int count) {
    std::u16string s;
    for (int r = 0; r < count; ++r) {
        s += exportLine({{2, u"JA1ABC"}, {9, u"599"}});
    }
    return s;
}

class LogReadTest : public ::testing::Test {
protected:
    platform::Result<void> readText(const std::u16string& text) { return readBytes(sjis(text)); }
    platform::Result<void> readBytes(const std::string& bytes) {
        writeBytes(file, bytes);
        return convert::log_read(table, file.u16string());
    }
    TempDir dir;
    fs::path file = dir / "export.csv";
    LogTable table;
};

struct ExpectedValue {
    int record;
    int column;
    Kind kind;
    std::u16string text;
};

struct ReadCase {
    const char* name;
    std::u16string text;
    int count;
    std::vector<ExpectedValue> values;
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ItemReaderTest : public LogReadTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ItemReaderTest, ReadsItemsIntoRecords) {
    const ReadCase& c = GetParam();
    const auto outcome = readText(c.text);
    ASSERT_TRUE(outcome.ok()) << std::string(outcome.message().begin(), outcome.message().end());
    EXPECT_EQ(table.lngCount(), c.count);
    for (const auto& v : c.values) {
        const LogValue got = table.value(v.record, v.column);
        EXPECT_EQ(got.kind(), v.kind) << "record " << v.record << " column " << v.column;
        EXPECT_TRUE(got.asText() == v.text) << "record " << v.record << " column " << v.column;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Items, ItemReaderTest,
    ::testing::Values(
        ReadCase{"ThreeLines",
                 numberedItems(1, 35) + u"\r\n" + numberedItems(36, 70) + u"\r\n" + numberedItems(71, 105) + u"\r\n",
                 3,
                 {{2, 1, Kind::Text, u"v36"}, {2, 34, Kind::Text, u"v69"}, {3, 34, Kind::Text, u"v104"}}},
        // Only the columns a run reads are kept; the others are read as ever and read as empty.
        ReadCase{"ColumnsNotKeptReadEmpty",
                 numberedItems(1, 35) + u"\r\n",
                 1,
                 {{1, 4, Kind::Empty, u""}, {1, 35, Kind::Empty, u""}, {1, 17, Kind::Text, u"v17"}}},
        ReadCase{"QsoSplitOverTwoLines",
                 numberedItems(1, 14) + u"\r\n" + numberedItems(15, 35) + u"\r\n",
                 1,
                 {{1, 14, Kind::Text, u"v14"}, {1, 15, Kind::Text, u"v15"}}},
        ReadCase{"LongLineThenShortLine",
                 numberedItems(1, 36) + u"\r\n" + numberedItems(37, 70) + u"\r\n",
                 2,
                 {{1, 34, Kind::Text, u"v34"}, {2, 1, Kind::Text, u"v36"}, {2, 34, Kind::Text, u"v69"}}},
        ReadCase{"EmptyItemsAndBlankLine",
                 u",,,,,,,,a,,b\r\n\r\n" + numberedItems(13, 35) + u"\r\n",
                 1,
                 {{1, 9, Kind::Text, u"a"},
                  {1, 1, Kind::Empty, u""},
                  {1, 11, Kind::Text, u"b"},
                  {1, 12, Kind::Empty, u""},
                  {1, 14, Kind::Text, u"v14"}}},
        ReadCase{"LoneLfAndLoneCrEndLines",
                 numberedItems(1, 11) + u"\n" + numberedItems(12, 16) + u"\r" + numberedItems(17, 35),
                 1,
                 {{1, 11, Kind::Text, u"v11"}, {1, 12, Kind::Text, u"v12"}, {1, 17, Kind::Text, u"v17"}}},
        ReadCase{"QuotedItems",
                 exportLine({{1, u"\"TNX, 73\""},
                             {2, u"\"say \"\"hi\"\"\""},
                             {3, u"\"two\r\nlines\""},
                             {9, u"\"x\"ignored"},
                             {11, u"\"\""},
                             {12, u"v12"}}),
                 1,
                 {{1, 1, Kind::Text, u"TNX, 73"},
                  {1, 2, Kind::Text, u"say \"hi\""},
                  {1, 3, Kind::Text, u"two\r\nlines"},
                  {1, 9, Kind::Text, u"x"},
                  {1, 11, Kind::Empty, u""},
                  {1, 12, Kind::Text, u"v12"}}},
        ReadCase{"NumbersKeptAsWritten",
                 exportLine({{1, u"14.0700"},
                             {2, u" 59"},
                             {3, u"-1"},
                             {9, u"+5"},
                             {11, u"1e3"},
                             {12, u".5"},
                             {14, u"5."},
                             {15, u"\"59\""}}),
                 1,
                 {{1, 1, Kind::Number, u"14.0700"},
                  {1, 2, Kind::Text, u" 59"},
                  {1, 3, Kind::Number, u"-1"},
                  {1, 9, Kind::Number, u"+5"},
                  {1, 11, Kind::Text, u"1e3"},
                  {1, 12, Kind::Number, u".5"},
                  {1, 14, Kind::Number, u"5."},
                  {1, 15, Kind::Text, u"59"}}},
        ReadCase{"JapaneseText",
                 u"ありがとう,ｱﾘｶﾞﾄｳ,＂①纊＂," + numberedItems(4, 35),
                 1,
                 {{1, 1, Kind::Text, u"ありがとう"}, {1, 2, Kind::Text, u"ｱﾘｶﾞﾄｳ"}, {1, 3, Kind::Text, u"＂①纊＂"}}},
        ReadCase{"BlankLinesAtTheEnd", records(2) + u"\r\n\r\n\r\n", 2, {}},
        ReadCase{"ManyBlankLinesAtTheEnd", records(1) + std::u16string(80, u'\n'), 1, {}},
        ReadCase{"LastLineWithoutLineEnd", numberedItems(1, 35), 1, {{1, 34, Kind::Text, u"v34"}}},
        ReadCase{"LastItemEmptyAfterAFinalComma",
                 records(1) + numberedItems(1, 34) + u",",
                 2,
                 {{2, 34, Kind::Text, u"v34"}, {2, 35, Kind::Empty, u""}}},
        ReadCase{"QuotedEmptyItemsAtTheEnd", records(2) + u"\"\",\"\"\r\n\"\"", 2, {}},
        ReadCase{"QuotedEmptyLastLine", records(1) + u"\"\"", 1, {}},
        // A value's own quotation marks, written as they are, stay in it: only a mark before a
        // separator or the end closes the item; without such a mark, the first one closes it.
        ReadCase{"MarksInsideAQuotedValue",
                 u"\"R&R <73> \"FB\" & GL\",\"say \"hi\" \"\"twice\"\"\",\"end \"x\"\"\"\r\n" + numberedItems(4, 35),
                 1,
                 {{1, 1, Kind::Text, u"R&R <73> \"FB\" & GL"},
                  {1, 2, Kind::Text, u"say \"hi\" \"twice\""},
                  {1, 3, Kind::Text, u"end \"x\""},
                  {1, 9, Kind::Text, u"v9"}}},
        ReadCase{"MarkWithStrayCharactersAndNoCloserLater",
                 u"\"x\"ignored," + numberedItems(2, 35),
                 1,
                 {{1, 1, Kind::Text, u"x"}, {1, 2, Kind::Text, u"v2"}, {1, 34, Kind::Text, u"v34"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogValueTest, ReadsAsNumber) {
    struct Case {
        LogValue value;
        std::optional<double> number;
    };
    const Case cases[] = {
        {LogValue(), 0.0},
        {LogValue::unquoted(u"599"), 599.0},
        {LogValue::unquoted(u"14.0700"), 14.07},
        {LogValue::unquoted(u"-1"), -1.0},
        {LogValue::unquoted(u"+59"), 59.0},
        {LogValue::text(u"59"), 59.0},
        {LogValue::text(u""), 0.0}, // quoted empty is empty
        {LogValue::unquoted(u"5NN"), std::nullopt},
        {LogValue::unquoted(u"1.2.3"), std::nullopt},
        {LogValue::unquoted(u"-"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.asNumber(), c.number) << std::string(c.value.asText().begin(), c.value.asText().end());
    }
}

TEST_F(LogReadTest, MissingFileIsNotFoundAndAFolderIsNamedAsOneBothLeavingTheTable) {
    ASSERT_TRUE(readText(records(3)).ok());
    const std::u16string missing = (dir / "none.csv").u16string();
    const std::u16string folder = dir.root().u16string();
    for (const auto& [path, message] :
         {std::pair{missing, missing + u"が見つかりません"},
          std::pair{std::u16string(), std::u16string(u"が見つかりません")},
          std::pair{folder, folder + u"を読み込めません（フォルダです）。アップロードページは作成していません。"}}) {
        const auto outcome = convert::log_read(table, path);
        EXPECT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.message() == message);
        EXPECT_EQ(table.lngCount(), 3);
        EXPECT_TRUE(table.value(3, 2).asText() == u"JA1ABC");
    }
    // A following read of an existing file works as ever.
    EXPECT_TRUE(readText(records(2)).ok());
    EXPECT_EQ(table.lngCount(), 2);
}

struct RefusedCase {
    const char* name;
    std::string bytes;
    std::u16string messagePart;
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedFileTest : public LogReadTest, public ::testing::WithParamInterface<RefusedCase> {};

// Every value of the records in use, copied out of the table: what the table holds, whatever
// storage its values look at.
std::vector<std::pair<Kind, std::u16string>> contents(const LogTable& table) {
    std::vector<std::pair<Kind, std::u16string>> values;
    for (std::int32_t r = 1; r <= table.lngCount(); ++r) {
        for (int c = 1; c <= convert::kLogColumns; ++c) {
            values.emplace_back(table.value(r, c).kind(), table.value(r, c).asText());
        }
    }
    return values;
}

TEST_P(RefusedFileTest, RefusesAndLeavesTheTableAsItWas) {
    ASSERT_TRUE(
        readText(exportLine({{2, u"OLD1"}}) + exportLine({{2, u"OLD2"}, {34, u"\"kept, \"\"as\"\" is\""}})).ok());
    const auto before = contents(table);

    const auto outcome = readBytes(GetParam().bytes);
    EXPECT_FALSE(outcome.ok());
    EXPECT_NE(outcome.message().find(file.u16string()), std::u16string::npos);
    EXPECT_NE(outcome.message().find(GetParam().messagePart), std::u16string::npos);
    EXPECT_EQ(table.lngCount(), 2);
    EXPECT_TRUE(contents(table) == before);
    EXPECT_TRUE(table.value(2, 34).asText() == u"kept, \"as\" is");
    // The table is whole for the next read too.
    ASSERT_TRUE(readText(records(1)).ok());
    EXPECT_TRUE(table.value(1, 2).asText() == u"JA1ABC");
}

// A table without records, also one that was moved from or released, stays without records.
TEST_P(RefusedFileTest, LeavesATableWithoutRecordsEmpty) {
    LogTable movedFrom;
    ASSERT_TRUE(readText(records(2)).ok());
    movedFrom = std::move(table);
    LogTable released;
    ASSERT_TRUE(convert::log_read(released, file.u16string()).ok());
    released.release();
    writeBytes(file, GetParam().bytes);
    for (LogTable* empty : {&table, &released}) {
        EXPECT_FALSE(convert::log_read(*empty, file.u16string()).ok());
        EXPECT_EQ(empty->lngCount(), 0);
        EXPECT_TRUE(empty->LogTbl().empty());
    }
    EXPECT_EQ(movedFrom.lngCount(), 2);
    ASSERT_TRUE(readText(records(1)).ok());
    EXPECT_TRUE(table.value(1, 2).asText() == u"JA1ABC");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedFileTest,
    ::testing::Values(
        RefusedCase{"EndsInsideARecord", sjis(records(1) + numberedItems(1, 34) + u"\r\n"),
                    u"2件目のQSOが途中で終わって"},
        RefusedCase{"EndsInsideARecordAfterBlankItems", sjis(records(1) + u"a\r\n\r\n"), u"2件目"},
        RefusedCase{"ByteThatIsNotWindows31J", sjis(records(2)) + "\x80" + sjis(records(1)), u"3行目にWindows-31J"},
        RefusedCase{"LeadByteWithoutTrail", sjis(records(1)) + "JA\x82", u"2行目"},
        RefusedCase{"QuoteThatNeverCloses", sjis(records(1) + u"\r\n\"TNX,\r\n73"), u"3行目で始まる引用符"},
        RefusedCase{"QuoteThatNeverClosesAfterALineBreakInQuotes",
                    sjis(records(1) + u"\"a\"\"\r\n\"\"b\",\r\n\"TNX,\r\n73"), u"4行目で始まる引用符"},
        // Past the first piece of the file, lines are counted as ever.
        RefusedCase{"ByteThatIsNotWindows31JAfterThePieces", sjis(records(12000)) + "JA\xFF",
                    u"12001行目にWindows-31J"},
        RefusedCase{"QuoteThatNeverClosesAfterThePieces", sjis(records(12000) + u"\r\n\"TNX,\r\n73"),
                    u"12002行目で始まる引用符"},
        RefusedCase{"EmptyFile", "", u"にはQSOがありません。アップロードページは作成していません。"},
        RefusedCase{"BlankLinesOnly", "\r\n\r\n,,\r\n", u"にはQSOがありません。"}),
    [](const auto& info) { return std::string(info.param.name); });

// More than one page of QSOs, and the table grown several times over its first guess.
TEST_F(LogReadTest, ReadsAnExportOfAnySize) {
    ASSERT_TRUE(readText(records(4500) + u"\r\n").ok());
    EXPECT_EQ(table.lngCount(), 4500);
    EXPECT_TRUE(table.value(4500, 2).asText() == u"JA1ABC");
    EXPECT_TRUE(table.value(2001, 2).asText() == u"JA1ABC");
}

// The file is read a piece at a time: a record whose every byte in turn lies at the end of the
// first piece (an item, a quoted item with a line break and doubled marks, a double-byte character,
// CR LF) reads as any other, and so does a message of double-byte characters longer than a piece.
TEST_F(LogReadTest, ReadsItemsThatStraddlePieces) {
    const std::u16string message = u"\"ありがとう, \"\"FB\"\"\r\n７３ ｱﾘｶﾞﾄｳ\"";
    const std::u16string special = exportLine({{2, u"JA1ＡBC"}, {9, u"599"}, {14, u"2001/05/03"}, {34, message}});
    const std::u16string longMessage(150'000, u'あ');
    for (std::size_t before = 1; before <= sjis(special).size() + 1; ++before) {
        // Filler up to `before` bytes short of the piece's end, its last record padded in a
        // column that is not kept.
        const std::u16string filler = records(1000);
        const std::size_t fillerBytes = sjis(filler).size();
        const std::size_t padBytes = convert::kExportPieceBytes - before - fillerBytes - sjis(exportLine({})).size();
        const std::u16string text = filler + exportLine({{5, std::u16string(padBytes, u'x')}}) + special +
                                    exportLine({{2, u"LONG"}, {34, longMessage}}) + special;
        ASSERT_TRUE(readText(text).ok()) << before;
        ASSERT_EQ(table.lngCount(), 1004) << before;
        for (const std::int32_t r : {1002, 1004}) {
            EXPECT_TRUE(table.value(r, 2).asText() == u"JA1ＡBC") << before;
            EXPECT_EQ(table.value(r, 9).kind(), Kind::Number) << before;
            EXPECT_TRUE(table.value(r, 14).asText() == u"2001/05/03") << before;
            EXPECT_TRUE(table.value(r, 34).asText() == u"ありがとう, \"FB\"\r\n７３ ｱﾘｶﾞﾄｳ") << before;
        }
        EXPECT_TRUE(table.value(1003, 34).asText() == longMessage);
        EXPECT_TRUE(table.value(1001, 5).isEmpty());
    }
}

TEST_F(LogReadTest, ShorterFileReplacesTheRecords) {
    std::u16string many;
    for (int r = 1; r <= 500; ++r) {
        many += exportLine({{2, u"MANY"}, {34, numberedItems(r, r)}});
    }
    ASSERT_TRUE(readText(many).ok());
    EXPECT_TRUE(table.value(500, 34).asText() == u"v500");
    // Reading the same file again gives the same table.
    for (int again = 0; again < 2; ++again) {
        ASSERT_TRUE(readText(records(10)).ok());
        EXPECT_EQ(table.lngCount(), 10);
        EXPECT_EQ(table.LogTbl().size(), 10u);
        EXPECT_TRUE(table.value(10, 2).asText() == u"JA1ABC");
        EXPECT_TRUE(table.value(10, 34).isEmpty());
    }
}

// An export long enough to be read in slices, one line a QSO: each line's call sign names it, and a
// value in a column that is not kept makes the lines long, so that few of them fill the file.
class LongExportTest : public LogReadTest {
protected:
    static constexpr int kQsos = 40'000;
    static_assert(kQsos * 210 > 4 * convert::kExportSliceBytes, "four slices' worth");

    static std::u16string call(int r) { return u"JA" + numberedItems(r, r); }
    static std::u16string line(int r, const std::u16string& message) {
        return exportLine({{2, call(r)}, {5, std::u16string(160, u'x')}, {9, u"599"}, {34, message}});
    }
    // The lines of the export, r (from 1) at index r - 1.
    static std::vector<std::string> lines(const std::u16string& message) {
        std::vector<std::string> all;
        for (int r = 1; r <= kQsos; ++r) {
            all.push_back(sjis(line(r, message)));
        }
        return all;
    }
    static std::string joined(const std::vector<std::string>& lines) {
        std::string bytes;
        for (const std::string& l : lines) {
            bytes += l;
        }
        return bytes;
    }
    // How many records do not read as line(r, message) would: 0 when all do.
    int misread(const std::u16string& message) const {
        const std::u16string value = message.substr(1, message.size() - 2); // as quoted, no marks doubled
        int wrong = 0;
        for (int r = 1; r <= table.lngCount(); ++r) {
            wrong += table.value(r, 2).asText() != call(r) || table.value(r, 9).asText() != u"599" ||
                     table.value(r, 34).asText() != value;
        }
        return wrong;
    }
    // A slice for each slice's worth of bytes, as many as the machine's cores take.
    static std::size_t slicesExpected(std::size_t bytes) {
        return std::min({bytes / convert::kExportSliceBytes, platform::usableCores() * convert::kExportSlicesPerCore,
                         convert::kExportMostSlices});
    }
};

// Most line ends of this export lie inside QSL messages: every cut falls just after one that lies
// outside them all (an even count of marks before it), and the records read whole.
TEST_F(LongExportTest, IsCutOnlyAtLineEndsOutsideQuotedItemsAndReadsWhole) {
    const std::u16string message = u"\"TNX\r\n73\r\n\r\nｱﾘｶﾞﾄｳ\nGL\"";
    const std::string bytes = joined(lines(message));
    writeBytes(file, bytes);
    const auto begins = convert::exportSliceBegins(file);
    EXPECT_EQ(begins.size(), slicesExpected(bytes.size()));
    for (const std::uint64_t begin : begins) {
        if (begin > 0) {
            EXPECT_EQ(bytes[begin - 1], '\n') << begin;
            EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(begin), '"') % 2, 0)
                << begin;
        }
    }
    ASSERT_TRUE(convert::log_read(table, file.u16string()).ok());
    EXPECT_EQ(table.lngCount(), kQsos);
    EXPECT_EQ(misread(message), 0);
}

// A file that no cut reads as one pass would (a stray mark that leaves the count of marks odd, so
// that a cut falls inside a QSL message; a line with an item too many, so that a cut falls inside
// a record) reads as one pass reads it.
TEST_F(LongExportTest, ReadsAsInOnePassWhereACutWouldMeetAnItemOrARecord) {
    const std::u16string message = u"\"TNX\r\n73\"";
    auto strayMark = lines(message);
    strayMark[99] = sjis(exportLine({{2, call(100)}, {5, u"x"}, {9, u"599"}, {12, u"5\"9"}, {34, message}}));
    writeBytes(file, joined(strayMark));
    ASSERT_TRUE(convert::log_read(table, file.u16string()).ok());
    EXPECT_EQ(table.lngCount(), kQsos);
    EXPECT_EQ(misread(message), 0);
    EXPECT_TRUE(table.value(100, 12).asText() == u"5\"9");

    // One item too many early on shifts every record after it by one item; the last line's last
    // item, empty, begins a record of no value.
    auto longLine = lines(message);
    longLine[9] = sjis(u"EXTRA,") + longLine[9];
    writeBytes(file, joined(longLine));
    ASSERT_TRUE(convert::log_read(table, file.u16string()).ok());
    EXPECT_EQ(table.lngCount(), kQsos);
    EXPECT_TRUE(table.value(10, 2).asText() == u"");
    EXPECT_TRUE(table.value(10, 3).asText() == call(10));
    EXPECT_TRUE(table.value(kQsos, 3).asText() == call(kQsos));
}

// Every refusal names the line, or the QSO, that a read in one pass names, wherever the fault lies
// among the slices.
TEST_F(LongExportTest, RefusesNamingTheLineOrTheQsoAsInOnePass) {
    struct Case {
        const char* name;
        int line;          // from 1
        std::string bytes; // put in place of the line
        std::u16string messagePart;
    };
    const std::u16string plain = u"TNX 73"; // no marks, so that an unclosed one never closes
    const std::string good = sjis(line(1, plain));
    const Case cases[] = {
        {"ByteThatIsNotWindows31JHalfWay", kQsos / 2, "JA\x80" + good, u"20000行目にWindows-31J"},
        {"ByteThatIsNotWindows31JInTheLastLine", kQsos, good.substr(0, 50) + "\xFF" + good.substr(50),
         u"40000行目にWindows-31J"},
        {"QuoteThatNeverClosesHalfWay", kQsos / 2 + 1, "\"TNX," + good, u"20001行目で始まる引用符"},
        {"QuoteThatNeverClosesInTheLastLine", kQsos, "\"TNX," + good, u"40000行目で始まる引用符"},
        // One item short shifts every record after it: the last one ends short.
        {"ALineShortOfAnItemHalfWay", kQsos / 2, sjis(numberedItems(1, 34) + u"\r\n"),
         u"40000件目のQSOが途中で終わって"},
    };
    ASSERT_TRUE(readText(records(1)).ok());
    for (const Case& c : cases) {
        auto all = lines(plain);
        all[static_cast<std::size_t>(c.line - 1)] = c.bytes;
        const auto outcome = readBytes(joined(all));
        EXPECT_FALSE(outcome.ok()) << c.name;
        EXPECT_NE(outcome.message().find(c.messagePart), std::u16string::npos)
            << c.name << ": " << std::string(outcome.message().begin(), outcome.message().end());
        EXPECT_EQ(table.lngCount(), 1) << c.name;
    }
}

using test_system::residentBytes;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kFreedMemoryIsHeldBack = true; // the sanitizer keeps freed blocks to catch late uses
#else
constexpr bool kFreedMemoryIsHeldBack = false;
#endif

// A read needs the file's bytes and their decoded text; once it is done it keeps only the text
// that the table's values use, and a refused read keeps nothing.
TEST_F(LogReadTest, AReadGivesBackWhatItNeededOnlyWhileItRan) {
    if (kFreedMemoryIsHeldBack) {
        GTEST_SKIP() << "freed memory is not given back under the address sanitizer";
    }
    constexpr std::size_t kMiB = 1024 * 1024;
    ASSERT_TRUE(readText(records(1)).ok());
    // The worker threads a long read's slices run on are the process's, made at their first use
    // and kept: made before the measure, so that only what the reads keep counts.
    convert::onThreads(2, [](std::size_t) {});
    const std::size_t before = residentBytes();

    // 63 MiB of one item that never ends its record: read and decoded whole, then refused.
    const auto big = dir / "big.csv";
    writeBytes(big, sjis(records(1)));
    fs::resize_file(big, 63 * kMiB);
    ASSERT_FALSE(convert::log_read(table, big.u16string()).ok());
    EXPECT_LT(residentBytes(), before + 8 * kMiB);

    // A sound file with a 30 MiB message: its text stays (two bytes a character), its bytes go.
    writeBytes(big, sjis(records(1)));
    fs::resize_file(big, 30 * kMiB);
    {
        std::ofstream tail(big, std::ios::binary | std::ios::app);
        tail << std::string(34, ',') << "\r\n";
    }
    const std::size_t beforeSound = residentBytes();
    ASSERT_TRUE(convert::log_read(table, big.u16string()).ok());
    ASSERT_EQ(table.lngCount(), 2);
    EXPECT_LT(residentBytes(), beforeSound + 68 * kMiB);
}

TEST_F(LogReadTest, FileThatCannotBeReadIsRefused) {
    const test_system::UnreadableFile unreadable(dir.root());
    const std::u16string path = unreadable.path().u16string();
    ASSERT_TRUE(readText(records(1)).ok());
    const auto outcome = convert::log_read(table, path);
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.message().rfind(path + u"を読み込めません（", 0), 0u);
    EXPECT_EQ(table.lngCount(), 1);
}

// A file far bigger than any export is refused, and the table keeps what it held.
TEST_F(LogReadTest, FileBeyond64MiBIsRefused) {
    ASSERT_TRUE(readText(records(1)).ok());
    const auto big = dir / "big.csv";
    writeBytes(big, sjis(records(1)));
    fs::resize_file(big, 64u * 1024 * 1024 + 1); // sparse: the rest reads as NUL bytes
    const auto outcome = convert::log_read(table, big.u16string());
    EXPECT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.message() == big.u16string() + u"を読み込めません（ファイルが64MiBを超えています）。" +
                                         u"アップロードページは作成していません。");
    EXPECT_EQ(table.lngCount(), 1);
    EXPECT_TRUE(table.value(1, 2).asText() == u"JA1ABC");
}

} // namespace
