// SPDX-License-Identifier: GPL-3.0-or-later
// The export's reader against a plainly written one: exports made from a seeded random mix of items
// (quoted and unquoted, doubled and stray marks, every kind of line end, Japanese and half-width
// kana, items longer than a piece, bytes that are no Windows-31J, exports long enough to be read in
// slices) must give the same table, value by value, or the same refusal.
#include "convert/log_table.h"

#include "platform/codepage.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using convert::LogTable;
using convert::LogValue;
using namespace convert_test;
using Kind = LogValue::Kind;

const std::u16string kNothingWritten = u"アップロードページは作成していません。";

std::u16string number(std::size_t n) {
    const std::string digits = std::to_string(n);
    return {digits.begin(), digits.end()};
}

std::string utf8(std::u16string_view text) {
    std::string out;
    for (const char16_t u : text) { // the messages hold no surrogates
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += {static_cast<char>(0xC0 | u >> 6), static_cast<char>(0x80 | (u & 0x3F))};
        } else {
            out += {static_cast<char>(0xE0 | u >> 12), static_cast<char>(0x80 | (u >> 6 & 0x3F)),
                    static_cast<char>(0x80 | (u & 0x3F))};
        }
    }
    return out;
}

// What the reader should make of an export: a record's 35 values (kind and text), or the refusal.
struct Expected {
    std::vector<std::vector<std::pair<Kind, std::u16string>>> records;
    std::optional<std::u16string> refusal; // the message after the file's name
};

// The line of the unit at offset of text: CR LF, a lone CR and a lone LF each end a line.
template <typename Text> std::size_t lineAt(const Text& text, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        line += text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ? 1 : 0;
    }
    return line;
}

bool isSeparator(char16_t c) {
    return c == u',' || c == u'\r' || c == u'\n';
}

// The reader written as plainly as the export's rules read: the whole file decoded, then split
// into items, 35 to a record, line ends being separators like commas.
Expected referenceRead(const std::string& bytes) {
    Expected out;
    const auto decoded = platform::decodeWindows31J(bytes);
    if (!decoded) {
        out.refusal = u"の" + number(lineAt(bytes, decoded.failure().position)) +
                      u"行目にWindows-31J（シフトJIS）の文字ではないバイトがあります。";
        return out;
    }
    const std::u16string& t = decoded.value();
    const std::size_t n = t.size();
    // Each record's items in one block of its own, made at once: the heap of some systems' C
    // runtimes (Wine's among them) slows down badly under the churn of regrown vectors of a long
    // export's tens of thousands of records.
    out.records.reserve(bytes.size() / 35 + 1);
    std::vector<std::pair<Kind, std::u16string>> record;
    record.reserve(35);
    std::size_t withValue = 0; // records up to the last one with a value
    bool recordHasValue = false;
    const auto take = [&](Kind kind, std::u16string value) {
        recordHasValue = recordHasValue || !value.empty();
        record.emplace_back(value.empty() ? Kind::Empty : kind, std::move(value));
        if (record.size() == 35) {
            out.records.push_back(std::move(record));
            record = {};
            record.reserve(35);
            withValue = recordHasValue ? out.records.size() : withValue;
            recordHasValue = false;
        }
    };
    std::size_t pos = 0;
    while (pos < n) {
        std::size_t end = pos;
        if (t[pos] == u'"') {
            // The closing mark: one before a separator or the end; else the first single mark.
            std::optional<std::size_t> close;
            std::optional<std::size_t> firstSingle;
            for (std::size_t q = pos + 1; q < n && !close; ++q) {
                if (t[q] != u'"') {
                    continue;
                }
                if (q + 1 == n || isSeparator(t[q + 1])) {
                    close = q;
                } else if (t[q + 1] == u'"') {
                    ++q;
                } else if (!firstSingle) {
                    firstSingle = q;
                }
            }
            close = close ? close : firstSingle;
            if (!close) {
                out.refusal = u"の" + number(lineAt(t, pos)) + u"行目で始まる引用符（\"）が閉じられていません。";
                return out;
            }
            std::u16string value;
            for (std::size_t i = pos + 1; i < *close; ++i) {
                value += t[i];
                i += t[i] == u'"' && i + 1 < *close && t[i + 1] == u'"' ? 1 : 0;
            }
            end = *close + 1;
            while (end < n && !isSeparator(t[end])) {
                ++end;
            }
            take(Kind::Text, std::move(value));
        } else {
            while (end < n && !isSeparator(t[end])) {
                ++end;
            }
            const std::u16string value = t.substr(pos, end - pos);
            take(convert::isDecimalNumber(value) ? Kind::Number : Kind::Text, value);
        }
        if (end == n) {
            pos = n;
            break;
        }
        pos = end + (t[end] == u'\r' && end + 1 < n && t[end + 1] == u'\n' ? 2 : 1);
        if (pos == n && t[end] == u',') {
            take(Kind::Empty, {}); // a comma always opens another item
        }
    }
    if (recordHasValue) {
        out.refusal =
            u"の" + number(out.records.size() + 1) + u"件目のQSOが途中で終わっています（35項目に足りません）。";
        return out;
    }
    out.records.resize(withValue);
    if (out.records.empty()) {
        out.refusal = u"にはQSOがありません。";
    }
    for (auto& r : out.records) {
        for (int c = 1; c <= 35; ++c) {
            if (!convert::isKeptColumn(c)) {
                r[static_cast<std::size_t>(c - 1)] = {Kind::Empty, {}};
            }
        }
    }
    return out;
}

// Exports of a random mix of items, the same for every run of the test.
class ExportMaker {
public:
    // longOneIn: one item in so many is longer than a piece of the read.
    ExportMaker(unsigned seed, unsigned longOneIn) : m_random(seed), m_longOneIn(longOneIn) {}

    // records lines of 35 items, most ending in CR LF; with faults, now and then a byte that is no
    // Windows-31J, a quotation mark that never closes or a record cut short.
    std::string make(std::size_t records, bool faults) {
        std::string bytes;
        for (std::size_t r = 0; r < records; ++r) {
            for (int c = 1; c <= 35; ++c) {
                bytes += item(faults ? 300 : 0);
                bytes += c < 35 ? "," : lineEnd();
                if (faults && c < 35 && one(400)) {
                    bytes += one(2) ? lineEnd() : ","; // a line of an item more or less
                }
            }
            if (faults && one(50)) {
                bytes += lineEnd(); // a blank line: an empty item
            }
        }
        if (one(4)) {
            bytes += "\r\n\r\n,,\r\n"; // blank items after the last record
        }
        if (faults && one(6)) {
            bytes += "\"TNX, never closed\r\n73";
        }
        if (faults && one(6)) {
            bytes += "JA1ABC,59"; // a record cut short
        }
        if (!bytes.empty() && one(8)) {
            bytes.resize(bytes.size() - (bytes.ends_with("\r\n") ? 2 : 1)); // no line end at the end
        }
        return bytes;
    }

private:
    bool one(unsigned in) { return std::uniform_int_distribution<unsigned>(0, in - 1)(m_random) == 0; }
    template <typename T, std::size_t N> const T& pick(const T (&from)[N]) {
        return from[std::uniform_int_distribution<std::size_t>(0, N - 1)(m_random)];
    }
    std::string lineEnd() {
        static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\r\n", "\n", "\r"};
        return pick(kEnds);
    }
    // An item; one in badOneIn (none for 0) holds a byte that is no Windows-31J.
    std::string item(unsigned badOneIn) {
        static const std::u16string kUnquoted[] = {
            u"JA1ABC", u"599", u"14.0700",    u"-1",     u"+5",      u"1e3",  u".5",   u"5.",  u"2001/05/03",
            u"12:34",  u"J",   u"ありがとう", u"ｱﾘｶﾞﾄｳ", u"＂①纊＂", u"5\"9", u" 59 ", u"x\"", u"ＪＡ１ＡＢＣ"};
        static const std::u16string kQuoted[] = {u"\"TNX, 73\"",
                                                 u"\"say \"\"hi\"\"\"",
                                                 u"\"two\r\nlines\"",
                                                 u"\"lone\rCR and\nLF\"",
                                                 u"\"\"",
                                                 u"\"\"\"\"",
                                                 u"\"59\"",
                                                 u"\"R&R \"FB\" GL\"",
                                                 u"\"end \"x\"\"\"",
                                                 u"\"ありがとう, \"\"FB\"\"\r\n７３ ｱﾘｶﾞﾄｳ\""};
        // A mark with stray characters after it: the item runs on to a mark that closes, often in
        // an item further on.
        static const std::u16string kStray[] = {u"\"x\"ignored", u"\"a\"b\"c\" d"};
        static const char* const kBad[] = {"\x80", "\xA0", "\xFD", "\xFF", "\x82", "\x82 ", "\x85\x40", "\xEB\x40"};
        const unsigned kind = std::uniform_int_distribution<unsigned>(0, 99)(m_random);
        if (kind < 55) {
            return {};
        }
        if (badOneIn > 0 && one(badOneIn)) {
            return (one(2) ? "JA" : "\"JA") + std::string(pick(kBad)) + (one(2) ? "\"" : "");
        }
        if (badOneIn > 0 && one(100)) {
            return sjis(pick(kStray));
        }
        if (one(m_longOneIn)) {
            return sjis(u"\"" + std::u16string(300'000, one(2) ? u'あ' : u'x') + u"\"");
        }
        return sjis(kind < 80 ? pick(kUnquoted) : pick(kQuoted));
    }

    std::mt19937 m_random;
    unsigned m_longOneIn;
};

// bytes with fault put in at about the given share of them, after a line end.
std::string withFaultAt(std::string bytes, double share, const std::string& fault) {
    const std::size_t at = bytes.find('\n', static_cast<std::size_t>(static_cast<double>(bytes.size()) * share));
    return bytes.insert(at == std::string::npos ? bytes.size() : at + 1, fault);
}

class LogReadOracleTest : public ::testing::Test {
protected:
    // Reads bytes and tells where the table differs from the reference's; empty when it does not.
    std::string differences(const std::string& bytes) {
        writeBytes(file, bytes);
        const Expected expected = referenceRead(bytes);
        const auto outcome = convert::log_read(table, file.u16string());
        if (expected.refusal) {
            const std::u16string message = file.u16string() + *expected.refusal + kNothingWritten;
            if (outcome.ok()) {
                return "read, but refused by the reference";
            }
            return outcome.message() == message
                       ? ""
                       : "refused as " + utf8(outcome.message().substr(file.u16string().size())) + " for " +
                             utf8(*expected.refusal);
        }
        if (!outcome.ok()) {
            return "refused, but read by the reference";
        }
        if (static_cast<std::size_t>(table.lngCount()) != expected.records.size()) {
            return "records: " + std::to_string(table.lngCount()) + " for " + std::to_string(expected.records.size());
        }
        for (std::size_t r = 0; r < expected.records.size(); ++r) {
            for (int c = 1; c <= 35; ++c) {
                const LogValue got = table.value(static_cast<std::int32_t>(r + 1), c);
                const auto& want = expected.records[r][static_cast<std::size_t>(c - 1)];
                if (got.kind() != want.first || got.asText() != want.second) {
                    return "record " + std::to_string(r + 1) + " column " + std::to_string(c);
                }
            }
        }
        return {};
    }

    TempDir dir;
    fs::path file = dir / "export.csv";
    LogTable table;
};

TEST_F(LogReadOracleTest, ShortExportsReadAsTheReferenceReadsThem) {
    int refused = 0;
    for (unsigned seed = 1; seed <= 600; ++seed) {
        ExportMaker maker(seed, 2000);
        const std::string bytes = maker.make(seed % 40, seed % 3 == 0);
        EXPECT_EQ(differences(bytes), "") << "seed " << seed;
        refused += referenceRead(bytes).refusal ? 1 : 0;
    }
    // The mix holds both sound and refused exports.
    EXPECT_GT(refused, 100);
    EXPECT_LT(refused, 500);
}

// Exports of several slices' worth: the cuts must never change what is read or refused.
TEST_F(LogReadOracleTest, LongExportsReadAsTheReferenceReadsThem) {
    ExportMaker maker(1000, 100'000);
    const std::string sound = maker.make(60'000, false);
    ASSERT_GT(sound.size(), 3 * convert::kExportSliceBytes);
    ASSERT_FALSE(referenceRead(sound).refusal) << utf8(referenceRead(sound).refusal.value_or(u""));
    EXPECT_EQ(differences(sound), "");
    const std::pair<double, std::string> faults[] = {{0.6, "JA\x80,"},   {0.99, "\"\x82\","}, {0.3, "\"TNX,"},
                                                     {0.5, "\"TNX,\"x"}, {0.7, ","},          {0.5, "\n"}};
    for (const auto& [share, fault] : faults) {
        EXPECT_EQ(differences(withFaultAt(sound, share, fault)), "") << share;
    }
    // Two faults: the first in the file's order is the one refused.
    EXPECT_EQ(differences(withFaultAt(withFaultAt(sound, 0.8, "JA\xFF"), 0.4, "\xFD")), "");
}

} // namespace
