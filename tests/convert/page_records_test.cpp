// SPDX-License-Identifier: GPL-3.0-or-later
// The page's record lines against a slow reference: for many generated QSOs, each line must be
// exactly the record's formatted fields written tag by tag, every value HTML-escaped by the
// simplest means. Whatever fast paths the page writer takes, its bytes may not differ from these.

#include "convert/log_table.h"
#include "convert/qso_fields.h"
#include "convert/upload_page.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace convert_test;

constexpr std::string_view kAddress = "http://127.0.0.1:1/qslcard/importADIF.cfm";

// Characters the generated values are made of: plain ASCII most of all, then what the page must
// escape, what the fields change (quotation marks, line breaks), the single-byte katakana and
// double-byte characters of both extension blocks.
constexpr std::u16string_view kCommon = u"JA1BCXYZ0123456789 /.-+";
constexpr std::u16string_view kRare = u"&<>\"\t\r\nｱｶﾞ＂ありがとう①纊～ⅰ￢";

class Generator {
public:
    explicit Generator(unsigned seed) : m_random(seed) {}

    std::u16string text(std::size_t most) {
        std::u16string t;
        for (std::size_t n = below(most + 1); n > 0; --n) {
            const std::u16string_view from = below(5) == 0 ? kRare : kCommon;
            t += from[below(from.size())];
        }
        return t;
    }
    std::u16string report() {
        static constexpr std::u16string_view kReports[] = {u"",       u"59",   u"599", u"-1",  u"32767",
                                                           u"-32768", u"59.0", u"+5",  u"007", u"0"};
        return below(3) == 0 ? std::u16string(kReports[below(std::size(kReports))])
                             : digits(static_cast<int>(below(1000)), 1);
    }
    std::u16string date() {
        const int year = 1990 + static_cast<int>(below(50));
        const int month = 1 + static_cast<int>(below(12));
        static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
        const int day = below(4) == 0 ? 1 : below(4) == 0 ? last : 1 + static_cast<int>(below(last));
        return digits(year, 4) + u"/" + digits(month, 2) + u"/" + digits(day, 2);
    }
    std::u16string time() {
        return digits(static_cast<int>(below(24)), 2) + u":" + digits(static_cast<int>(below(60)), 2);
    }
    std::u16string zone() {
        static constexpr std::u16string_view kZones[] = {u"J", u"J", u"J", u"", u"U", u"j"};
        return std::u16string(kZones[below(std::size(kZones))]);
    }
    // An export item: quoted where it must be, and now and then where it need not be.
    std::u16string item(const std::u16string& value) {
        const bool mustQuote = value.find_first_of(u",\"\r\n") != std::u16string::npos;
        if (!mustQuote && below(3) != 0) {
            return value;
        }
        std::u16string quoted = u"\"";
        for (const char16_t c : value) {
            quoted += c == u'"' ? std::u16string_view(u"\"\"") : std::u16string_view(&c, 1);
        }
        return quoted + u"\"";
    }
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }

private:
    static std::u16string digits(int value, int width) {
        std::u16string d;
        for (; value > 0 || static_cast<int>(d.size()) < width; value /= 10) {
            d.insert(d.begin(), static_cast<char16_t>(u'0' + value % 10));
        }
        return d;
    }
    std::mt19937 m_random;
};

std::u16string generatedExport(Generator& g, int qsos) {
    std::u16string text;
    for (int q = 0; q < qsos; ++q) {
        std::u16string columns[35];
        columns[0] = g.below(4) == 0 ? g.text(4) : u"";
        columns[1] = g.text(10);
        columns[2] = g.below(4) == 0 ? g.text(3) : u"";
        columns[8] = g.report();
        columns[10] = g.text(8);
        columns[11] = g.text(6);
        columns[13] = g.date();
        columns[14] = g.time();
        columns[16] = g.zone();
        columns[33] = g.text(g.below(3) == 0 ? 120 : 40);
        columns[4] = g.text(6); // columns the upload does not read
        for (int c = 0; c < 35; ++c) {
            text += g.item(columns[c]);
            text += c == 34 ? u"\r\n" : u",";
        }
    }
    return text;
}

// The named references of HTML, one character at a time.
std::string htmlEscaped(std::string_view bytes) {
    std::string out;
    for (const char b : bytes) {
        switch (b) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += b;
        }
    }
    return out;
}

TEST(PageRecordsTest, EveryRecordLineIsItsFormattedFieldsEscaped) {
    TempDir dir;
    const fs::path exportFile = dir / "export.csv";
    const fs::path page = dir / "runtime" / "upload.htm";
    Generator g(20261220);
    for (int batch = 0; batch < 20; ++batch) {
        writeBytes(exportFile, sjis(generatedExport(g, 2000)));
        convert::LogTable table;
        ASSERT_TRUE(convert::log_read(table, exportFile.u16string()).ok());
        convert::QsoFields written;
        const auto outcome =
            convert::writeUploadPage(table.LogTbl(), written, u"JA1ZZZ", u"secret", page.u16string(), kAddress, {});
        ASSERT_TRUE(outcome.ok()) << std::string(outcome.message().begin(), outcome.message().end());

        std::string expected = "\r\n";
        convert::QsoFields reference;
        for (std::int32_t r = 1; r <= table.lngCount(); ++r) {
            const auto record = reference.formatRecord(table.record(r), r);
            ASSERT_TRUE(record.ok());
            for (const auto& field : *record.value()) {
                expected += "<" + std::string(field.name) + ":" + std::to_string(field.value.size()) + ">" +
                            htmlEscaped(field.value);
            }
            expected += "<EOR>\r\n";
        }
        const std::string bytes = readBytes(page);
        const auto first = bytes.find("\r\n", bytes.find("<EQSL_PSWD:"));
        const auto last = bytes.rfind("\r\n\"><BR>");
        ASSERT_NE(first, std::string::npos);
        ASSERT_NE(last, std::string::npos);
        // Compared line by line, so that a difference names its record.
        std::size_t at = 0;
        std::size_t expectedAt = 0;
        const std::string_view lines = std::string_view(bytes).substr(first, last + 2 - first);
        for (std::int32_t r = 1; r <= table.lngCount(); ++r) {
            const auto end = lines.find("<EOR>\r\n", at) + 7;
            const auto expectedEnd = expected.find("<EOR>\r\n", expectedAt) + 7;
            ASSERT_EQ(lines.substr(at, end - at),
                      std::string_view(expected).substr(expectedAt, expectedEnd - expectedAt))
                << "batch " << batch << ", record " << r;
            at = end;
            expectedAt = expectedEnd;
        }
        EXPECT_EQ(lines, expected);
    }
}

} // namespace
