// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Texts that come from the system rather than from Ortolan's own files (its error messages and
// file names, which are UTF-8 here), and numbers written as text for messages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// Decodes UTF-8 strictly: every byte that does not begin a well-formed sequence (a stray trail
// byte, a cut-off, overlong or surrogate sequence, a code point beyond U+10FFFF) becomes U+FFFD.
// Such texts are only shown, so a damaged byte must not cost the rest of the message.
std::u16string fromUtf8(std::string_view bytes);

// The system's reason for error, as the user's text.
std::u16string systemReason(const std::error_code& error);

// The decimal text of n: a minus sign for negative values, no leading zeros.
std::u16string decimalText(std::int64_t n);

// The number that text writes when it is 1 to maxDigits ASCII digits and nothing else (maxDigits
// at most 19, so that the value fits); nullopt otherwise. The loop has no branch on the digits, so
// the short values it reads (dates, times, reports, counts) cost a few instructions each; inline,
// since a record's conversion reads several.
inline std::optional<std::uint64_t> digitsValue(std::u16string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits || text.size() > 19) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    bool digits = true;
    // Unrolled in full where the caller's count is a constant (a date's year, month and day).
#pragma GCC unroll 19
    for (const char16_t c : text) {
        const auto digit = static_cast<std::uint64_t>(c) - u'0'; // above 9 for any other unit
        digits &= digit <= 9;
        value = value * 10 + digit;
    }
    return digits ? std::optional<std::uint64_t>(value) : std::nullopt;
}

} // namespace platform
