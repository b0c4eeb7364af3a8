// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text.h"

#include <array>

namespace platform {

std::u16string fromUtf8(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int trail = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        char32_t c = trail == 0 ? lead : trail == 1 ? lead & 0x1F : trail == 2 ? lead & 0x0F : lead & 0x07;
        bool ok = trail >= 0 && lead < 0xF8 && i + static_cast<std::size_t>(trail) < bytes.size();
        for (int k = 1; ok && k <= trail; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            ok = (b & 0xC0) == 0x80;
            c = (c << 6) | (b & 0x3F);
        }
        constexpr std::array<char32_t, 4> kSmallest{0, 0x80, 0x800, 0x10000};
        ok = ok && c >= kSmallest[static_cast<std::size_t>(trail)] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        if (!ok) {
            text += u'\uFFFD';
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(c);
        }
        i += static_cast<std::size_t>(trail) + 1;
    }
    return text;
}

std::u16string systemReason(const std::error_code& error) {
    return fromUtf8(error.message());
}

std::u16string decimalText(std::int64_t n) {
    char16_t digits[24];
    std::size_t at = sizeof digits / sizeof digits[0];
    // Work on the magnitude as unsigned so that the most negative value has one too.
    std::uint64_t m = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    do {
        digits[--at] = static_cast<char16_t>(u'0' + m % 10);
        m /= 10;
    } while (m != 0);
    if (n < 0) {
        digits[--at] = u'-';
    }
    return std::u16string(digits + at, digits + sizeof digits / sizeof digits[0]);
}

} // namespace platform
