// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codepage.h"

#include "platform/blocks.h"
#include "platform/codepage_tables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace platform {
namespace {

// Both directions are tables made from the system's own converter (see codepage_tables.h): asking
// it about every text would cost a call per conversion and, to find a refused character, a call
// per character.

using windows31j::isLeadByte;
using windows31j::kNoBytes;
using windows31j::kNoChar;
using windows31j::leadIndex;
using windows31j::Tables;
using windows31j::tables;

// Most of an export and of a page is ASCII, which both directions take a block at a time (a page's
// values are short, so its blocks are too).
constexpr auto isNotAscii = [](auto u) { return u >= 0x80; };

// Widens the block of bytes at in to out when all of them are ASCII; else writes nothing.
bool widenAscii(const unsigned char* in, char16_t* out) {
    if (anyInBlock(in, isNotAscii)) {
        return false;
    }
    char16_t wide[kBlockUnits<unsigned char>];
    for (std::size_t k = 0; k < kBlockUnits<unsigned char>; ++k) {
        wide[k] = in[k];
    }
    std::memcpy(out, wide, sizeof wide);
    return true;
}

// A control character as a browser would not post it: U+0000 to U+001F but TAB, and U+007F.
constexpr auto isControl = [](auto u) { return ((u < 0x20) & (u != 0x09)) | (u == 0x7F); };

// Narrows the block of code units at in to out when all of them are ASCII, and notes whether any of
// them is a control character in the same vectorised pass; else writes nothing.
bool narrowAscii(const char16_t* in, char* out, bool& control) {
    char16_t block[kBlockUnits<char16_t>];
    std::memcpy(block, in, sizeof block);
    char narrow[kBlockUnits<char16_t>];
    unsigned notAscii = 0;
    unsigned controls = 0;
    for (std::size_t k = 0; k < kBlockUnits<char16_t>; ++k) {
        notAscii |= static_cast<unsigned>(isNotAscii(block[k]));
        controls |= static_cast<unsigned>(isControl(block[k]));
        narrow[k] = static_cast<char>(block[k]);
    }
    if (notAscii != 0) {
        return false;
    }
    std::memcpy(out, narrow, sizeof narrow);
    control |= controls != 0;
    return true;
}

// Copies the run of ASCII that starts at in[i] to out, whole blocks by block(in, out) and the rest
// one at a time, each shown to note, and moves i and out past it.
template <std::size_t kBlock, typename From, typename To, typename Block, typename Note>
void copyAsciiRun(const From* in, std::size_t& i, std::size_t size, To*& out, Block block, Note note) {
    while (i + kBlock <= size && block(in + i, out)) {
        i += kBlock;
        out += kBlock;
    }
    for (; i < size && in[i] < 0x80; ++i) {
        note(in[i]);
        *out++ = static_cast<To>(in[i]);
    }
}

// Writes the bytes of c by the table at out, noting a control character; nullptr where c has no
// Windows-31J form.
char* writeByTable(const Tables& t, char16_t c, char* out, bool& control) {
    const std::uint16_t code = t.bytes[c];
    if (code == kNoBytes) {
        return nullptr;
    }
    if (code >= 0x100) {
        *out++ = static_cast<char>(code >> 8);
    } else {
        control |= isControl(code);
    }
    *out++ = static_cast<char>(code & 0xFF);
    return out;
}

// The tables, asked for once: the page encodes each short value by itself, and a call per value
// to fetch them costs as much as encoding it.
const Tables& theTables() {
    static const Tables& t = tables();
    return t;
}

Failure notConvertible(std::size_t position) {
    return Failure{u"Windows-31Jに変換できません", std::errc::illegal_byte_sequence, position};
}

} // namespace

Result<std::size_t> readWindows31J(std::string_view bytes, char16_t* const text) {
    const Tables& t = theTables();
    char16_t* out = text;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    const bool ascii = t.asciiIsIdentity;
    std::size_t i = 0;
    for (;;) {
        if (ascii) {
            copyAsciiRun<kBlockUnits<unsigned char>>(in, i, size, out, widenAscii, [](unsigned char) {});
        }
        if (i == size) {
            break;
        }
        // A run of other bytes, one or two a character, by the tables.
        do {
            const unsigned b = in[i];
            const bool lead = isLeadByte(b);
            const char16_t c = !lead ? t.single[b] : i + 1 < size ? t.pair[leadIndex(b)][in[i + 1]] : kNoChar;
            if (c == kNoChar) {
                return notConvertible(i);
            }
            *out++ = c;
            i += lead ? 2 : 1;
        } while (i < size && !(ascii && in[i] < 0x80));
    }
    return static_cast<std::size_t>(out - text);
}

Result<void> decodeWindows31J(std::string_view bytes, std::u16string& text) {
    text.resize(bytes.size()); // never more code units than bytes
    const auto read = readWindows31J(bytes, text.data());
    if (!read) {
        text.clear();
        return read.failure();
    }
    text.resize(*read);
    return {};
}

Result<std::u16string> decodeWindows31J(std::string_view bytes) {
    std::u16string text;
    if (auto decoded = decodeWindows31J(bytes, text); !decoded) {
        return decoded.failure();
    }
    return text;
}

Windows31JWritten writeCheckedWindows31J(std::u16string_view text, char* out) {
    const Tables& t = theTables();
    char* p = out;
    bool control = false;
    const bool ascii = t.asciiIsIdentity;
    const std::size_t size = text.size();
    const auto narrow = [&control](const char16_t* in, char* to) { return narrowAscii(in, to, control); };
    const auto note = [&control](char16_t u) { control |= isControl(u); };
    std::size_t i = 0;
    for (;;) {
        if (ascii) {
            copyAsciiRun<kBlockUnits<char16_t>>(text.data(), i, size, p, narrow, note);
        }
        if (i == size) {
            break;
        }
        // A run of other characters, by the table.
        do {
            if ((p = writeByTable(t, text[i], p, control)) == nullptr) {
                return {0, i, control};
            }
            ++i;
        } while (i < size && !(ascii && text[i] < 0x80));
    }
    return {static_cast<std::size_t>(p - out), Windows31JWritten::kConverted, control};
}

Result<std::size_t> writeWindows31J(std::u16string_view text, char* out) {
    const Windows31JWritten written = writeCheckedWindows31J(text, out);
    if (!written.converted()) {
        return notConvertible(written.stop);
    }
    return written.size;
}

Result<void> appendWindows31J(std::u16string_view text, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + text.size() * 2); // never more than two bytes a code unit
    const auto written = writeWindows31J(text, out.data() + start);
    out.resize(start + written.value_or(0));
    if (!written) {
        return written.failure();
    }
    return {};
}

Result<std::string> encodeWindows31J(std::u16string_view text) {
    std::string out;
    if (auto appended = appendWindows31J(text, out); !appended) {
        return appended.failure();
    }
    return out;
}

Result<std::size_t> windows31JByteCount(std::u16string_view text) {
    const Tables& t = theTables();
    std::size_t count = 0;
    const bool ascii = t.asciiIsIdentity;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0x80 && ascii) {
            ++count;
            continue;
        }
        const std::uint16_t code = t.bytes[text[i]];
        if (code == kNoBytes) {
            return notConvertible(i);
        }
        count += code >= 0x100 ? 2 : 1;
    }
    return count;
}

} // namespace platform
