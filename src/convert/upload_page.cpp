// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/upload_page.h"

#include "service/service.h"
#include "convert/text_util.h"
#include "platform/codepage.h"
#include "platform/files.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace convert {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Fixed page texts. Those with Japanese are encoded on the way out like every other text.
constexpr std::u16string_view kHeadingStart = u"<HTML><BODY bgcolor=\"#ffff80\"><CENTER><HEAD><B><FONT SIZE=+2>";
constexpr std::u16string_view kHeadingRest =
    u"へデータをアップロードします。</FONT></B></HEAD></CENTER><BR><BR>"
    u"<CENTER>下のボタンをクリックし、結果が表示されるまでお待ち下さい。</CENTER><BR>"
    u"<CENTER>警告・エラー等の表示だった場合、確認の上必要に応じて再度アップロードして下さい。</CENTER><BR><BR>"
    u"<CENTER>*****\u3000ただし結果表示は英語です。自力翻訳願います(^^;)\u3000******</CENTER>";
constexpr std::string_view kFormStart = "<FORM METHOD=POST ACTION=\"";
constexpr std::string_view kFieldStart = "\"><INPUT TYPE=HIDDEN NAME=\"ADIFData\" VALUE=\"upload <ADIF_VER:4>1.00";
constexpr std::u16string_view kLastLine =
    u"\"><BR><CENTER><INPUT TYPE=SUBMIT VALUE=\"アップロード開始\"></CENTER></FORM></BODY></HTML>";

// The most bytes that a UTF-16 code unit of a value takes on the page: "&quot;".
constexpr std::size_t kMostBytesPerUnit = 6;
// The most bytes of a field's tag around its name: "<", ":", twenty digits, ">".
constexpr std::size_t kMostTagBytes = 23;

// Whether the block of bytes at bytes holds an ampersand, an angle bracket or a quotation mark. A
// loop over a copy of fixed size, which the compiler turns into a few vector instructions.
constexpr std::size_t kBlock = 16;
bool specialInBlock(const char* bytes) {
    char block[kBlock];
    std::memcpy(block, bytes, sizeof block);
    unsigned char any = 0;
    for (const char b : block) {
        any |= static_cast<unsigned char>((b == '&') | (b == '<') | (b == '>') | (b == '"'));
    }
    return any != 0;
}

// The named character reference of an ampersand, an angle bracket or a quotation mark; empty for
// every other byte. None of these four bytes can be the trail byte of a Windows-31J character, so
// escaping the encoded bytes is exact.
constexpr std::string_view referenceOf(char b) {
    switch (b) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    default:
        return {};
    }
}

// Rewrites the bytes from first to last of an attribute value with each ampersand, angle bracket
// and quotation mark as its named character reference; the room after last must hold what that
// adds. Gives the new end.
char* escapeInPlace(char* first, char* last) {
    // What each byte adds when it is written as its reference; most values have no such byte.
    static constexpr auto kAdded = [] {
        std::array<std::uint8_t, 256> added{};
        added['&'] = 4;
        added['<'] = 3;
        added['>'] = 3;
        added['"'] = 5;
        return added;
    }();
    std::size_t added = 0;
    const char* b = first;
    while (last - b >= static_cast<std::ptrdiff_t>(kBlock) && !specialInBlock(b)) {
        b += kBlock;
    }
    for (; b != last; ++b) {
        added += kAdded[static_cast<unsigned char>(*b)];
    }
    // From the end backwards, so that every byte is moved before its place is written over.
    char* out = last + added;
    char* const end = out;
    for (char* b = last; added != 0 && b != first;) {
        --b;
        const std::string_view r = referenceOf(*b);
        if (r.empty()) {
            *--out = *b;
        } else {
            out -= r.size();
            std::copy(r.begin(), r.end(), out);
            added -= r.size() - 1;
        }
    }
    return end;
}

// Writes a value of the field's attribute at out: in Windows-31J, its HTML specials as references.
// Values have been measured, so each character has a Windows-31J form. Gives the new end.
char* writeValue(char* out, std::u16string_view value) {
    return escapeInPlace(out, out + platform::writeWindows31J(value, out).value_or(0));
}

char* writeValue(char* out, std::string_view bytes) {
    return escapeInPlace(out, std::copy(bytes.begin(), bytes.end(), out));
}

// <name:length>value
template <typename Text> char* writeField(char* out, std::string_view name, std::size_t length, Text value) {
    *out++ = '<';
    out = std::copy(name.begin(), name.end(), out);
    *out++ = ':';
    out = std::to_chars(out, out + 20, length).ptr;
    *out++ = '>';
    return writeValue(out, value);
}

// The page's bytes as they are written. Room is made without being filled first, since what is
// written into it is all that counts: a record line's room is several times what it takes.
class PageBytes {
public:
    explicit PageBytes(std::size_t capacity)
        : m_data(std::make_unique_for_overwrite<char[]>(capacity)), m_capacity(capacity) {}

    // Room for at least n bytes after those the page holds.
    char* room(std::size_t n) {
        if (m_capacity - m_size < n) {
            const std::size_t capacity = std::max(2 * m_capacity, m_size + n);
            auto data = std::make_unique_for_overwrite<char[]>(capacity);
            std::copy(m_data.get(), m_data.get() + m_size, data.get());
            m_data = std::move(data);
            m_capacity = capacity;
        }
        return m_data.get() + m_size;
    }
    // The bytes written into the room up to end now belong to the page.
    void took(const char* end) { m_size = static_cast<std::size_t>(end - m_data.get()); }
    PageBytes& operator+=(std::string_view bytes) {
        took(std::copy(bytes.begin(), bytes.end(), room(bytes.size())));
        return *this;
    }

    std::size_t size() const { return m_size; }
    std::string_view bytes() const { return {m_data.get(), m_size}; }

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
};

// Appends what write puts into room for at most room bytes.
template <typename Write> void appendWritten(PageBytes& page, std::size_t room, Write write) {
    page.took(write(page.room(room)));
}

// Appends text whose characters are all known to have a Windows-31J form (the fixed texts).
void appendFixed(PageBytes& page, std::u16string_view text) {
    appendWritten(page, 2 * text.size(),
                  [&](char* out) { return out + platform::writeWindows31J(text, out).value_or(0); });
}

template <typename Text> void appendValue(PageBytes& page, Text value) {
    appendWritten(page, value.size() * kMostBytesPerUnit, [&](char* out) { return writeValue(out, value); });
}

void appendField(PageBytes& page, std::string_view name, std::size_t length, std::u16string_view value) {
    appendWritten(page, kMostTagBytes + name.size() + value.size() * kMostBytesPerUnit,
                  [&](char* out) { return writeField(out, name, length, value); });
}

// The record line: its fields as <name:length>value, then <EOR> and the line end.
void appendRecordLine(PageBytes& page, const AdifRecord& record) {
    constexpr std::string_view kEnd = "<EOR>\r\n";
    std::size_t room = kEnd.size();
    for (const AdifField& field : record) {
        room += kMostTagBytes + field.name.size() + field.bytes.size() * kMostBytesPerUnit;
    }
    appendWritten(page, room, [&](char* out) {
        for (const AdifField& field : record) {
            out = writeField(out, field.name, field.length, field.bytes);
        }
        return std::copy(kEnd.begin(), kEnd.end(), out);
    });
}

// A record written straight from the export's values (RecordValues): each value encoded, escaped
// and counted in one pass from the export's text into the page. Where a value holds anything that
// formatRecord would change or refuse, the record is left to formatRecord, which decides.

// What the page makes of an ASCII code unit of a value: the byte, its named reference, or nothing
// here: a control character (a line break among them) is formatRecord's.
enum class AsciiUse : std::uint8_t { Byte, Reference, Careful };
constexpr auto kAsciiUse = [] {
    std::array<AsciiUse, 0x80> use{};
    for (unsigned c = 0; c < 0x20; ++c) {
        use[c] = c == '\t' ? AsciiUse::Byte : AsciiUse::Careful;
    }
    use[0x7F] = AsciiUse::Careful;
    for (const char c : {'&', '<', '>', '"'}) {
        use[static_cast<unsigned char>(c)] = AsciiUse::Reference;
    }
    return use;
}();

// Writes value at out in Windows-31J, its HTML specials as references, and adds to added the bytes
// that the references take beyond the one byte each stands for; in the QSL message a quotation
// mark stands for U+FF02, as formatRecord makes it. Gives the end, or nullptr where a unit is
// formatRecord's to judge.
char* putValue(char* out, std::u16string_view value, bool message, const platform::Windows31JForms& forms,
               std::size_t& added) {
    const char16_t* in = value.data();
    const char16_t* const end = in + value.size();
    while (in != end) {
        char16_t c = *in++;
        if (c < 0x80) {
            const AsciiUse use = kAsciiUse[c];
            if (use == AsciiUse::Byte) {
                *out++ = static_cast<char>(c);
                continue;
            }
            if (use == AsciiUse::Careful) {
                return nullptr;
            }
            if (!message || c != u'"') {
                const std::string_view reference = referenceOf(static_cast<char>(c));
                out = std::copy(reference.begin(), reference.end(), out);
                added += reference.size() - 1;
                continue;
            }
            c = u'\uFF02';
        }
        // Every other unit by the code page's table; none of its bytes is an HTML special.
        const std::uint16_t code = forms[c];
        if (code == platform::kNoWindows31JForm || code < 0x80) {
            return nullptr;
        }
        if (code >= 0x100) {
            *out++ = static_cast<char>(code >> 8);
        }
        *out++ = static_cast<char>(code & 0xFF);
    }
    return out;
}

std::size_t digitCount(std::size_t n) {
    std::size_t digits = 1;
    for (; n >= 10; n /= 10) {
        ++digits;
    }
    return digits;
}

// Writes n in decimal at out, which has room for its digitCount(n) digits; gives the end.
char* putNumber(char* out, std::size_t n) {
    if (n < 10) {
        *out = static_cast<char>('0' + n);
        return out + 1;
    }
    return std::to_chars(out, out + 20, n).ptr;
}

// The start of each field's tag, "<name:", made once from the names: a copy of fixed size, which
// the compiler makes a single store, puts one on the page.
struct TagStart {
    static constexpr std::size_t kRoom = 16; // "<", the longest name, ":" and what the copy takes on
    std::array<char, kRoom> bytes{};
    std::size_t size = 0;
};
constexpr auto kTagStarts = [] {
    std::array<TagStart, kAdifFieldNames.size()> tags{};
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const std::string_view name = kAdifFieldNames[i];
        tags[i].bytes[0] = '<';
        std::copy(name.begin(), name.end(), tags[i].bytes.begin() + 1);
        tags[i].bytes[name.size() + 1] = ':';
        tags[i].size = name.size() + 2;
    }
    return tags;
}();
static_assert(kTagStarts.size() == 7 && TagStart::kRoom <= kMostTagBytes);

// Writes the start of the tag of field at out, which has room for TagStart::kRoom bytes.
char* putTagStart(char* out, std::size_t field) {
    std::memcpy(out, kTagStarts[field].bytes.data(), TagStart::kRoom);
    return out + kTagStarts[field].size;
}

// <name:length>value of a value made of parts; nullptr as putValue.
char* putField(char* out, std::size_t field, std::span<const std::u16string_view> parts, bool message,
               const platform::Windows31JForms& forms) {
    out = putTagStart(out, field);
    // The length has at least as many digits as the value has units, and mostly just as many.
    std::size_t units = 0;
    for (const auto part : parts) {
        units += part.size();
    }
    const std::size_t guess = digitCount(units);
    char* const value = out + guess + 1;
    char* end = value;
    std::size_t added = 0;
    for (const auto part : parts) {
        if ((end = putValue(end, part, message, forms, added)) == nullptr) {
            return nullptr;
        }
    }
    const std::size_t length = static_cast<std::size_t>(end - value) - added;
    const std::size_t digits = digitCount(length);
    if (digits != guess) {
        std::memmove(value + (digits - guess), value, static_cast<std::size_t>(end - value));
        end += digits - guess;
    }
    putNumber(out, length);
    out[digits] = '>';
    return end;
}

// <name:length>value of a value of ASCII digits (and a sign): the first size bytes of bytes; out
// has room for all N of them.
template <std::size_t N>
char* putAsciiField(char* out, std::size_t field, const std::array<char, N>& bytes, std::size_t size = N) {
    out = putTagStart(out, field);
    out = putNumber(out, size);
    *out++ = '>';
    std::memcpy(out, bytes.data(), N);
    return out + size;
}

// Appends the record line of values, in the order and form of appendRecordLine; false, with the page
// as it was, where a value is formatRecord's to judge.
bool appendRecordLine(PageBytes& page, const RecordValues& values, const platform::Windows31JForms& forms) {
    constexpr std::string_view kEnd = "<EOR>\r\n";
    constexpr std::u16string_view kSlash = u"/";
    std::array<std::u16string_view, 5> call;
    std::size_t callParts = 0;
    if (!values.prefix.empty()) {
        call[callParts++] = values.prefix;
        call[callParts++] = kSlash;
    }
    call[callParts++] = values.call;
    if (!values.suffix.empty()) {
        call[callParts++] = kSlash;
        call[callParts++] = values.suffix;
    }
    std::array<char, 8> rst;
    const auto rstSize =
        static_cast<std::size_t>(std::to_chars(rst.data(), rst.data() + rst.size(), values.rst).ptr - rst.data());

    std::size_t room = kEnd.size();
    for (const std::string_view name : kAdifFieldNames) {
        room += kMostTagBytes + name.size();
    }
    room += (values.prefix.size() + values.call.size() + values.suffix.size() + 2 + values.freq.size() +
             values.mode.size() + values.msg.size()) *
                kMostBytesPerUnit +
            values.date.size() + values.time.size() + rst.size();
    char* out = page.room(room);
    const auto one = [](const std::u16string_view& value) { return std::span<const std::u16string_view>(&value, 1); };
    if (!(out = putField(out, 0, std::span(call.data(), callParts), false, forms)) ||
        !(out = putField(out, 1, one(values.freq), false, forms))) {
        return false;
    }
    out = putAsciiField(out, 2, values.date);
    if (!(out = putField(out, 3, one(values.mode), false, forms))) {
        return false;
    }
    out = putAsciiField(out, 4, values.time);
    out = putAsciiField(out, 5, rst, rstSize);
    if (!(out = putField(out, 6, one(values.msg), true, forms))) {
        return false;
    }
    page.took(std::copy(kEnd.begin(), kEnd.end(), out));
    return true;
}

} // namespace

platform::Result<void> writeUploadPage(const LogTable& table, QsoFields& fields, const std::u16string& strUsr,
                                       const std::u16string& strPwd, const std::u16string& strHtmFile,
                                       std::string_view uploadAddress, const RecordWritten& onRecord) {
    const auto account = fields.formatAccount(strUsr, strPwd);
    if (!account) {
        return nothingWritten(account.message());
    }
    // Room enough that a page of ordinary records is never moved while it grows.
    PageBytes page(1024 + static_cast<std::size_t>(table.lngCount) * 512);

    // htm_edit1: the heading and the start of the form and its field.
    appendFixed(page, kHeadingStart);
    appendFixed(page, service::kServiceName);
    appendFixed(page, kHeadingRest);
    page += kLineEnd;
    page += kFormStart;
    appendValue(page, uploadAddress);
    page += kFieldStart;
    page += kLineEnd;

    // The account.
    appendField(page, "EQSL_USER", account.value().user, strUsr);
    page += kLineEnd;
    appendField(page, "EQSL_PSWD", account.value().password, strPwd);
    page += kLineEnd;

    // The records, every one formatted before anything reaches the disk: straight from the export's
    // values where they need nothing more than encoding and escaping, else by the fields.
    const bool straight = platform::windows31JAsciiIsIdentity();
    const auto& forms = platform::windows31JForms();
    RecordValues values;
    bool lastStraight = false;
    std::vector<std::size_t> recordEnds;
    recordEnds.reserve(static_cast<std::size_t>(table.lngCount));
    for (std::int32_t intRec = 1; intRec <= table.lngCount; ++intRec) {
        const LogRec& rec = table.record(intRec);
        lastStraight = straight && recordValues(rec, values) && appendRecordLine(page, values, forms);
        if (!lastStraight) {
            const auto record = fields.formatRecord(rec, intRec);
            if (!record) {
                return nothingWritten(record.message());
            }
            appendRecordLine(page, record.value());
        }
        recordEnds.push_back(page.size());
    }
    // The fields keep the last record written, however it was written.
    if (lastStraight) {
        (void)fields.formatRecord(table.record(table.lngCount), table.lngCount);
    }

    // htm_edit2: the end of the field and the button.
    appendFixed(page, kLastLine);
    page += kLineEnd;

    const auto path = platform::pathFromText(strHtmFile);
    if (!path || strHtmFile.empty()) {
        return nothingWritten(u"アップロードページ" + strHtmFile +
                              u"を作成できません（ファイル名が正しくありません）。");
    }
    std::size_t reported = 0;
    auto progress = [&](std::size_t written) {
        while (reported < recordEnds.size() && recordEnds[reported] <= written) {
            ++reported;
            if (onRecord) {
                onRecord(static_cast<std::int16_t>(reported));
            }
        }
    };
    if (const auto written = platform::replaceFile(*path, page.bytes(), progress); !written) {
        return nothingWritten(u"アップロードページ" + strHtmFile + u"を作成できません（" + written.message() + u"）。");
    }
    return {};
}

} // namespace convert
