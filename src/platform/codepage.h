// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Unicode text to and from Windows-31J (code page 932), strict in both directions: every file
// that Ortolan reads or writes is in this code page, and a silently changed call sign or
// password is worse than a clear refusal.

#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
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

// What writeCheckedWindows31J did: the bytes it wrote (and where), where it stopped, and whether what it wrote
// holds a control character (U+0000 to U+001F but TAB, or U+007F), which no posted form value
// may carry as it is, or markup (& < > "), which an HTML page writes as references.
struct Windows31JWritten {
    static constexpr std::size_t kConverted = static_cast<std::size_t>(-1);
    std::size_t size = 0;          // 0 when a character has no form
    std::size_t stop = kConverted; // the code unit index of the first character without a form
    bool control = false;          // of the characters before stop
    bool markup = false;           // of the characters before stop
    const char* bytes = nullptr;   // where the size bytes start
    bool converted() const { return stop == kConverted; }
    std::string_view written() const { return {bytes, size}; }
};

// The fast path of writeWindows31J for the values of a posted page, which must be free of control
// characters and have their markup escaped: both are looked for in the same vectorised pass as
// the encoding.
Windows31JWritten writeCheckedWindows31J(std::u16string_view text, char* out);
// The same for several texts, one after another at out (room for two bytes a code unit of them
// all), what was done with texts[k] in written[k] (as many). A record's values are short: one call
// for all of them spares a call and the tables' lookup for each. Gives whether any of them holds a
// control character or was stopped by a character without a form, which nearly no record's do:
// only then has the caller to look at each.
bool writeCheckedWindows31J(std::span<const std::u16string_view> texts, char* out,
                            std::span<Windows31JWritten> written);

// Appends the Windows-31J form of text to out. When a character has no form, out is left as it
// was.
Result<void> appendWindows31J(std::u16string_view text, std::string& out);

// The number of bytes of text's Windows-31J form.
Result<std::size_t> windows31JByteCount(std::u16string_view text);

} // namespace platform
