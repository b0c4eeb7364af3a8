// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Unicode text to and from Windows-31J (code page 932), strict in both directions: every file
// that Ortolan reads or writes is in this code page, and a silently changed call sign or
// password is worse than a clear refusal.

#include "platform/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Each conversion gives its result, or a Failure whose position is, decoding, the byte offset of the
// first byte sequence that is not Windows-31J and, encoding, the UTF-16 code unit index of the
// first character without a Windows-31J form.

Result<std::u16string> decodeWindows31J(std::string_view bytes);
// The same into out, whose storage is reused; on failure out holds no useful text.
Result<void> decodeWindows31J(std::string_view bytes, std::u16string& out);
// Writes the text of bytes to out, which has room for one UTF-16 code unit a byte (never more are
// needed), and gives the number of code units written; on failure what out holds is of no use.
Result<std::size_t> readWindows31J(std::string_view bytes, char16_t* out);
Result<std::string> encodeWindows31J(std::u16string_view text);

// Writes the Windows-31J form of text to out, which has room for two bytes a UTF-16 code unit, and
// gives the number of bytes written; on failure what out holds is of no use.
Result<std::size_t> writeWindows31J(std::u16string_view text, char* out);

// ASCII characters written as other bytes while text is encoded (the upload page's HTML
// references), made by replacing(): by character, 0 where it stays as it is, else the number of
// its replacement in bytes, from 1.
struct AsciiReplacements {
    std::array<std::uint8_t, 0x80> index{};
    std::array<std::string_view, 8> bytes{}; // bytes[0] is never used
    std::size_t longest = 0;                 // bytes of the longest replacement
};

struct AsciiReplacement {
    char character;
    std::string_view bytes;
};
template <std::size_t N> constexpr AsciiReplacements replacing(const AsciiReplacement (&replacements)[N]) {
    static_assert(N < 8);
    AsciiReplacements r;
    for (std::size_t k = 0; k < N; ++k) {
        r.index[static_cast<unsigned char>(replacements[k].character)] = static_cast<std::uint8_t>(k + 1);
        r.bytes[k + 1] = replacements[k].bytes;
        r.longest = replacements[k].bytes.size() > r.longest ? replacements[k].bytes.size() : r.longest;
    }
    return r;
}

// The most bytes that the Windows-31J form of units code units takes with replacements.
constexpr std::size_t mostWindows31JBytes(std::size_t units, const AsciiReplacements& replacements) {
    return units * (replacements.longest > 2 ? replacements.longest : 2);
}

// Writes the Windows-31J form of text to out as writeWindows31J does, each character that
// replacements names written as its replacement; out has room for mostWindows31JBytes.
Result<std::size_t> writeWindows31J(std::u16string_view text, char* out, const AsciiReplacements& replacements);

// Appends the Windows-31J form of text to out. When a character has no form, out is left as it
// was.
Result<void> appendWindows31J(std::u16string_view text, std::string& out);

// The number of bytes of text's Windows-31J form.
Result<std::size_t> windows31JByteCount(std::u16string_view text);

} // namespace platform
