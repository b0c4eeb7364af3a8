// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Texts that come from the system rather than from Ortolan's own files (its error messages and
// file names, which are UTF-8 here), and numbers written as text for messages.

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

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
    for (const char16_t c : text) {
        const auto digit = static_cast<std::uint64_t>(c) - u'0'; // above 9 for any other unit
        digits &= digit <= 9;
        value = value * 10 + digit;
    }
    return digits ? std::optional<std::uint64_t>(value) : std::nullopt;
}

// The number that the count (2 or 4) code units at units write when all are ASCII digits, else
// nullopt: the fixed-width fields of a date and a time. Fast path: the units are read as one word
// and checked and summed in it (SWAR), with no loop and no branch a digit.
template <std::size_t count> inline std::optional<std::uint32_t> fixedDigitsValue(const char16_t* units) {
    static_assert(count == 2 || count == 4);
    using Word = std::conditional_t<count == 4, std::uint64_t, std::uint32_t>;
    constexpr Word kLanes = count == 4 ? 0x0001000100010001u : 0x00010001u; // 1 in each unit's lane
    Word w = 0;                                                             // unit k in lane k
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, units, sizeof w);
    } else {
        for (std::size_t k = 0; k < count; ++k) {
            w |= static_cast<Word>(units[k]) << (16 * k);
        }
    }
    // U+0030..U+003F in every lane, and U+0030..U+0039 once 6 is added: no lane can carry then.
    const bool digits =
        ((w & kLanes * 0xFFF0) == kLanes * 0x30) & (((w + kLanes * 6) & kLanes * 0xFFF0) == kLanes * 0x30);
    if (!digits) {
        return std::nullopt;
    }
    // Lane k holds digit k (the first in the lowest): pairs first, then the two pairs.
    const std::uint64_t d = w & kLanes * 0xF;
    const std::uint64_t pairs = (d * 10 + (d >> 16)) & 0x0000FFFF0000FFFFu;
    if constexpr (count == 2) {
        return static_cast<std::uint32_t>(pairs & 0xFFFF);
    } else {
        return static_cast<std::uint32_t>(((pairs & 0xFFFF) * 100 + (pairs >> 32)) & 0xFFFF);
    }
}

} // namespace platform
