// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small text helpers that the conversion's messages and tags share.

#include "platform/result.h"
#include "platform/text.h"

#include <optional>
#include <string>
#include <string_view>

namespace convert {

using platform::decimalText;

// Why a run was refused: reason, followed by the words that no upload page was made.
platform::Failure nothingWritten(std::u16string reason);

// The first character of text that a posted form does not carry as it is: a control character
// (U+0000 to U+001F but TAB, and U+007F). Browsers send a NUL as U+FFFD and a line break as CR LF,
// so the value that arrives would no longer be the one counted. nullopt when there is none.
std::optional<char16_t> controlCharacterIn(std::u16string_view text);

// A character named by its code point for a message: U+001B.
std::u16string codePointText(char16_t c);

// Text as a message may show it: its control characters, which a message box would not show or
// would cut the text at, as U+FFFD.
std::u16string shownText(std::u16string_view text);

} // namespace convert
