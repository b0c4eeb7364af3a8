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

// Appends the Windows-31J form of text to out. When a character has no form, out is left as it
// was.
Result<void> appendWindows31J(std::u16string_view text, std::string& out);

// The number of bytes of text's Windows-31J form.
Result<std::size_t> windows31JByteCount(std::u16string_view text);

// The encoding table itself, for a caller that does more to each character in the same pass (the
// upload page escapes its values as it encodes them): by UTF-16 code unit, its one byte, or
// lead << 8 | trail; kNoWindows31JForm where it has none. The same table as every conversion above.
inline constexpr std::uint16_t kNoWindows31JForm = 0xFFFF;
using Windows31JForms = std::array<std::uint16_t, 65536>;
const Windows31JForms& windows31JForms();
// Whether U+0000..U+007F are the bytes 0x00..0x7F in both directions (as on every system known).
bool windows31JAsciiIsIdentity();

} // namespace platform
