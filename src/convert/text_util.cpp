// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/text_util.h"

#include "platform/blocks.h"

#include <algorithm>
#include <utility>

namespace convert {

// Builds refusal messages and finds, names or masks control characters in UTF-16 text, where the
// search and the masking count the same units as control characters.
platform::Failure nothingWritten(std::u16string reason) {
    reason += u"アップロードページは作成していません。";
    return platform::Failure{std::move(reason)};
}

namespace {

constexpr bool isControl(char16_t c) {
    return (c < 0x20 && c != u'\t') || c == 0x7F;
}

} // namespace

std::optional<char16_t> controlCharacterIn(std::u16string_view text) {
    std::size_t i = 0;
    // Must match the same units as isControl: one missed here would let its whole block be
    // skipped.
    const auto isControlUnit = [](char16_t c) { return ((c < 0x20) & (c != u'\t')) | (c == 0x7F); };
    while (i + platform::kBlockUnits<char16_t> <= text.size() &&
           !platform::anyInBlock(text.data() + i, isControlUnit)) {
        i += platform::kBlockUnits<char16_t>;
    }
    // Starts at the block that stopped the scan, or at a tail shorter than a block, to find the
    // exact unit.
    for (; i < text.size(); ++i) {
        if (isControl(text[i])) {
            return text[i];
        }
    }
    return std::nullopt;
}

std::u16string codePointText(char16_t c) {
    constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string text = u"U+";
    // Highest four bits first, so 0x001B gives 0, 0, 1, B.
    for (int shift = 12; shift >= 0; shift -= 4) {
        text += kHex[(c >> shift) & 0xF];
    }
    return text;
}

std::u16string shownText(std::u16string_view text) {
    std::u16string shown(text);
    std::replace_if(shown.begin(), shown.end(), isControl, u'\uFFFD');
    return shown;
}

} // namespace convert
