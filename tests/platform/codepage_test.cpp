// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace {

struct RoundTrip {
    const char* name;
    std::u16string text;
    std::string bytes;
    friend void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }
};

class CodepageRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CodepageRoundTrip, EncodesAndDecodesExactly) {
    const auto& c = GetParam();
    EXPECT_EQ(platform::encodeWindows31J(c.text), c.bytes);
    EXPECT_EQ(platform::decodeWindows31J(c.bytes), c.text);
    EXPECT_EQ(platform::windows31JByteCount(c.text), c.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Characters, CodepageRoundTrip,
                         ::testing::Values(RoundTrip{"Ascii", u"JA1ABC <73> & \"GL\" \\~", "JA1ABC <73> & \"GL\" \\~"},
                                           RoundTrip{"Empty", u"", ""},
                                           RoundTrip{"Nul", std::u16string(1, u'\0'), std::string(1, '\0')},
                                           RoundTrip{"HalfWidthKatakana", u"ｱﾘｶﾞﾄｳ｡", "\xB1\xD8\xB6\xDE\xC4\xB3\xA1"},
                                           RoundTrip{"FullWidthQuotationMark", u"＂", "\xFA\x57"},
                                           RoundTrip{"Kana", u"あア", "\x82\xA0\x83\x41"},
                                           RoundTrip{"TrailByteLikeAscii", u"ソ表", "\x83\x5C\x95\x5C"},
                                           RoundTrip{"NecCircledDigitsAndRoman", u"①⑳Ⅰ", "\x87\x40\x87\x53\x87\x54"},
                                           RoundTrip{"IbmExtension", u"纊ⅰ￤", "\xFA\x5C\xFA\x40\xFA\x55"},
                                           RoundTrip{"WindowsOwnMappings", u"～∥－￠￡￢",
                                                     "\x81\x60\x81\x61\x81\x7C\x81\x91\x81\x92\x81\xCA"},
                                           RoundTrip{"UserDefinedArea", u"\uE000", "\xF0\x40"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The fast paths take ASCII a block at a time: another character, or a refused byte, at any place
// of a block and after any number of whole blocks.
TEST(CodepageTest, AsciiRunsEndAnywhereInABlock) {
    for (std::size_t lead = 0; lead <= 40; ++lead) {
        const std::u16string ascii(lead, u'J');
        const std::u16string text = ascii + u"ア" + std::u16string(lead % 19, u'7') + u"ｱ,CW";
        const std::string bytes =
            std::string(lead, 'J') + "\x83\x41" + std::string(lead % 19, '7') + "\xB1" + std::string(",CW");
        EXPECT_EQ(platform::decodeWindows31J(bytes), text) << lead;
        EXPECT_EQ(platform::encodeWindows31J(text), bytes) << lead;
        const auto refused = platform::decodeWindows31J(std::string(lead, 'J') + "\x80" + "73");
        ASSERT_FALSE(refused.ok()) << lead;
        EXPECT_EQ(refused.failure().position, lead);
    }
}

// Hiragana go a block at a time too: every one of them, the characters just outside their run,
// and other text at any place of a block, give the bytes that each character alone gives.
TEST(CodepageTest, HiraganaRunsGiveWhatEachCharacterGives) {
    std::u16string all;
    for (char16_t c = u'ぁ'; c <= u'ん'; ++c) {
        all += c;
    }
    const std::u16string_view strays[] = {u"ゔ", u"゛", u"ゝ", u"\u3040", u"ア", u"A", u"\uFFFF"};
    for (std::size_t lead = 0; lead <= 20; ++lead) {
        for (const auto stray : strays) {
            const std::u16string text = all.substr(lead % 5) + std::u16string(stray) + all.substr(0, lead);
            std::string expected;
            bool refused = false;
            for (const char16_t c : text) {
                const auto alone = platform::encodeWindows31J(std::u16string_view(&c, 1));
                refused |= !alone.ok();
                expected += alone.value_or("");
            }
            std::string bytes(2 * text.size(), '\0');
            const auto written = platform::writeCheckedWindows31J(text, bytes.data());
            EXPECT_EQ(written.converted(), !refused) << lead;
            if (!refused) {
                EXPECT_EQ(bytes.substr(0, written.size), expected) << lead;
            } else {
                EXPECT_EQ(written.stop, all.size() - lead % 5) << lead;
            }
        }
    }
}

TEST(CodepageTest, DuplicateSequencesDecodeAndEncodeAsWindowsDoes) {
    // NEC-selected IBM extensions and the NEC row 13 duplicates decode; the encoder picks one form.
    EXPECT_EQ(platform::decodeWindows31J("\xED\x40\xEE\xF9\x87\x90\xFA\x4A"), u"纊￢≒Ⅰ");
    EXPECT_EQ(platform::encodeWindows31J(u"纊￢≒Ⅰ∵"), "\xFA\x5C\x81\xCA\x81\xE0\x87\x54\x81\xE6");
}

TEST(CodepageTest, RefusesBytesThatAreNotWindows31J) {
    struct Case {
        std::string bytes;
        std::size_t position;
    };
    const Case cases[] = {
        {"AB\x80", 2},
        {"\xA0", 0},
        {"A\xFD", 1},
        {"\xFE", 0},
        {"\xFF", 0},
        {"\x82", 0},             // lead byte at the end
        {"A\x82 ", 1},           // lead byte with a trail that is none
        {"\x82\xA0\x85\x40", 2}, // an unassigned sequence
    };
    for (const auto& c : cases) {
        const auto decoded = platform::decodeWindows31J(c.bytes);
        ASSERT_FALSE(decoded) << c.position;
        EXPECT_EQ(decoded.failure().position, c.position);
        std::u16string reused = u"old";
        EXPECT_FALSE(platform::decodeWindows31J(c.bytes, reused));
    }
}

TEST(CodepageTest, RefusesCharactersWithoutAWindows31JForm) {
    // The look-alikes that glibc maps one way, characters outside the code page, surrogates.
    const std::u16string refused[] = {u"\u00A5",
                                      u"\u203E",
                                      u"\u301C",
                                      u"\u2016",
                                      u"\u2212",
                                      u"\u00A2",
                                      u"\u00AC",
                                      u"\u00A3",
                                      u"\u2014",
                                      u"\u0080",
                                      u"\u00E9",
                                      u"\U0001F600",
                                      std::u16string(1, u'\xD800'),
                                      std::u16string(1, u'\xDC00'),
                                      u"\uFFFF"};
    for (const auto& c : refused) {
        const std::u16string text = u"ｱA" + c + u"B";
        const auto encoded = platform::encodeWindows31J(text);
        ASSERT_FALSE(encoded) << static_cast<unsigned>(c[0]);
        EXPECT_EQ(encoded.failure().position, 2u);
        const auto counted = platform::windows31JByteCount(text);
        ASSERT_FALSE(counted);
        EXPECT_EQ(counted.failure().position, 2u);
        std::string out = "kept";
        EXPECT_FALSE(platform::appendWindows31J(text, out));
        EXPECT_EQ(out, "kept");
    }
}

TEST(CodepageTest, CheckedEncodingNotesControlCharactersAndMarkupWhereverTheyAre) {
    // A control character or markup (& < > ") in a whole block of ASCII, in the units after the
    // last block, among double-byte characters; TAB and the bytes of a double-byte form are
    // neither, nor is the full-width quotation mark.
    struct Case {
        std::u16string text;
        bool control, markup;
    };
    const Case cases[] = {
        {u"JA1ABC/P 599 TNX QSO", false, false},
        {u"JA1ABC\tP 599 TNX QSO", false, false},
        {u"JA1\x01"
         u"BC/P 599 TNX QSO",
         true, false},
        {u"JA1ABC/P 599 TNX\x7F", true, false},
        {u"JA1ABC/P 599 TNX QS\x1F", true, false},
        {u"ありがとう\rございました", true, false},
        {u"ありがとう\nございました", true, false},
        {u"ソ表＂ｱﾘｶﾞﾄｳ", false, false},
        {u"J&A", false, true},
        {u"TNX <FB> QSO 73", false, true},
        {u"JA1ABC/P 599 TNX\"", false, true},
        {u"ありがとう>", false, true},
        {u"ありがとう\r&", true, true},
    };
    for (const Case& c : cases) {
        std::string out(2 * c.text.size(), '\0');
        const platform::Windows31JWritten written = platform::writeCheckedWindows31J(c.text, out.data());
        ASSERT_TRUE(written.converted());
        EXPECT_EQ(written.control, c.control) << testing::PrintToString(c.text);
        EXPECT_EQ(written.markup, c.markup) << testing::PrintToString(c.text);
        out.resize(written.size);
        EXPECT_EQ(out, platform::encodeWindows31J(c.text).value_or("")) << testing::PrintToString(c.text);
    }
    // Where a character has no form, the encoding stops there: after whole blocks of ASCII, and
    // after more double-byte characters than a block holds.
    const std::pair<std::u16string_view, std::size_t> refused[] = {
        {u"JA1ABC/P 599 TNX\u00A5QSO", 16},
        {u"ありがとうございました\u00A5", 11},
        {u"TNX ありがとうございました&\u00A5", 16},
    };
    for (const auto& [text, stop] : refused) {
        std::string out(2 * text.size(), '\0');
        const platform::Windows31JWritten written = platform::writeCheckedWindows31J(text, out.data());
        EXPECT_FALSE(written.converted()) << testing::PrintToString(std::u16string(text));
        EXPECT_EQ(written.stop, stop) << testing::PrintToString(std::u16string(text));
    }
}

// Values shorter than a block (most of a record's) go by a fast path of their own: any one
// character at any place of them is written, noted and refused as it is alone.
TEST(CodepageTest, ShortValuesGiveWhatEachCharacterGives) {
    const std::u16string_view strays[] = {u"A", u"&", u"\"", u"<", u"\x01", u"\t", u"\x7F", u"ア", u"ｱ", u"\u00A5"};
    for (std::size_t size = 1; size < 8; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            for (const auto stray : strays) {
                std::u16string text = std::u16string(u"JA1ABC7").substr(0, size);
                text.replace(at, 1, stray);
                std::string expected;
                bool control = false, markup = false;
                std::size_t stop = platform::Windows31JWritten::kConverted;
                for (std::size_t i = 0; i < text.size() && stop == platform::Windows31JWritten::kConverted; ++i) {
                    const char16_t c = text[i];
                    const auto alone = platform::encodeWindows31J(std::u16string_view(&c, 1));
                    if (!alone) {
                        stop = i;
                        break;
                    }
                    expected += *alone;
                    control |= (c < 0x20 && c != u'\t') || c == 0x7F;
                    markup |= c == u'&' || c == u'<' || c == u'>' || c == u'"';
                }
                std::string out(2 * text.size(), '\0');
                const auto written = platform::writeCheckedWindows31J(text, out.data());
                const std::string shown = testing::PrintToString(text);
                ASSERT_EQ(written.stop, stop) << shown;
                EXPECT_EQ(written.control, control) << shown;
                EXPECT_EQ(written.markup, markup) << shown;
                if (written.converted()) {
                    EXPECT_EQ(out.substr(0, written.size), expected) << shown;
                }
            }
        }
    }
}

// Several texts in one call: each written after the one before, noted and refused as it would be
// alone; a refused one takes no bytes, so the next starts where it did.
TEST(CodepageTest, CheckedEncodingOfSeveralTextsGivesWhatEachAloneGives) {
    const std::u16string_view texts[] = {
        u"",
        u"JA1ABC",
        u"TNX ありがとうございました\u00A5",
        u"7.025",
        u"",
        u"J&A\r",
        u"CW",
        u"TNX FB QSO, 73! ありがとうございました ｱﾘｶﾞﾄｳ",
    };
    std::size_t units = 0;
    for (const auto text : texts) {
        units += text.size();
    }
    std::string all(2 * units, '\0');
    std::array<platform::Windows31JWritten, std::size(texts)> written;
    EXPECT_TRUE(platform::writeCheckedWindows31J(texts, all.data(), written));
    std::size_t at = 0;
    for (std::size_t k = 0; k < std::size(texts); ++k) {
        std::string alone(2 * texts[k].size(), '\0');
        const platform::Windows31JWritten expected = platform::writeCheckedWindows31J(texts[k], alone.data());
        EXPECT_EQ(written[k].size, expected.size) << k;
        EXPECT_EQ(written[k].stop, expected.stop) << k;
        EXPECT_EQ(written[k].control, expected.control) << k;
        EXPECT_EQ(written[k].markup, expected.markup) << k;
        EXPECT_EQ(all.substr(at, written[k].size), alone.substr(0, expected.size)) << k;
        EXPECT_EQ(written[k].bytes, all.data() + at) << k; // each text's bytes where it says they are
        at += written[k].size;
    }
    EXPECT_FALSE(written[2].converted());
    // Whether any was refused or holds a control character: each of the two alone, and neither.
    for (const auto& [some, noted] :
         {std::pair{std::array{texts[1], texts[2]}, true}, std::pair{std::array{texts[5], texts[6]}, true},
          std::pair{std::array{texts[3], texts[7]}, false}}) {
        EXPECT_EQ(platform::writeCheckedWindows31J(some, all.data(), std::span(written).first(2)), noted);
    }
}

TEST(CodepageTest, AppendsAfterWhatIsThere) {
    std::string out = "<CALL:6>";
    EXPECT_TRUE(platform::appendWindows31J(u"ＪＡ１", out));
    EXPECT_EQ(out, "<CALL:6>\x82\x69\x82\x60\x82\x50");
}

// Every sequence and every character, as this system converts them: "D <bytes> <character>" for
// each byte sequence that decodes, "E <character> <bytes>" for each character that encodes.
std::string tableOfThisSystem() {
    std::string table;
    char line[32];
    auto decodeLine = [&](std::string_view bytes, unsigned code) {
        if (auto text = platform::decodeWindows31J(bytes); text && text->size() == 1) {
            std::snprintf(line, sizeof line, "D %04X %04X\n", code, static_cast<unsigned>((*text)[0]));
            table += line;
        }
    };
    for (unsigned b = 0; b < 0x100; ++b) {
        const char seq[1] = {static_cast<char>(b)};
        decodeLine(std::string_view(seq, 1), b);
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        for (unsigned trail = 0; trail < 0x100; ++trail) {
            const char seq[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            decodeLine(std::string_view(seq, 2), lead << 8 | trail);
        }
    }
    for (unsigned c = 0; c < 0x10000; ++c) {
        if (auto bytes = platform::encodeWindows31J(std::u16string(1, static_cast<char16_t>(c)))) {
            unsigned code = 0;
            for (char b : *bytes) {
                code = code << 8 | static_cast<unsigned char>(b);
            }
            std::snprintf(line, sizeof line, "E %04X %04X\n", c, code);
            table += line;
        }
    }
    return table;
}

// The table file was made from the Linux converter; the Windows build compares the system's code
// page 932 with the same file, so that both give the same bytes for every character.
TEST(CodepageTest, TablesEqualTheRecordedTable) {
    const auto recorded = std::filesystem::path(ORTOLAN_TEST_DATA) / "platform" / "cp932_table.txt";
    std::ifstream in(recorded, std::ios::binary);
    EXPECT_TRUE(in) << recorded;
    const std::string expected{std::istreambuf_iterator<char>(in), {}};
    const std::string actual = tableOfThisSystem();
    if (actual != expected) {
        std::ofstream("cp932_table.actual.txt", std::ios::binary) << actual;
        std::size_t at = 0;
        while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
            ++at;
        }
        at = expected.rfind('\n', at) == std::string::npos ? 0 : expected.rfind('\n', at) + 1;
        FAIL() << "differs from " << recorded << " at \"" << expected.substr(at, expected.find('\n', at) - at)
               << "\" (this system: \"" << actual.substr(at, actual.find('\n', at) - at)
               << "\"; its whole table is cp932_table.actual.txt in the test's folder)";
    }
}

} // namespace
