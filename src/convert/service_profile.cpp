// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/service_profile.h"

#include "platform/blocks.h"

#include <algorithm>

namespace convert::service_profile {

namespace {

constexpr bool isLeadSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool isTrailSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The code units that the first count characters of text take.
std::size_t unitsOfCharacters(std::u16string_view text, std::size_t count) {
    if (text.size() <= count) { // no more characters than code units: all are taken
        return text.size();
    }
    std::size_t end = 0;
    for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) {
        end += isLeadSurrogate(text[end]) && end + 1 < text.size() && isTrailSurrogate(text[end + 1]) ? 2 : 1;
    }
    return end;
}

// Whether text holds a quotation mark: a vectorised block scan, then the few units left.
bool anyQuotationMark(std::u16string_view text) {
    constexpr std::size_t kBlock = platform::kBlockUnits<char16_t>;
    const auto isQuote = [](char16_t c) { return c == u'"'; };
    std::size_t i = 0;
    unsigned any = 0;
    for (; i + kBlock <= text.size(); i += kBlock) {
        any |= static_cast<unsigned>(platform::anyInBlock(text.data() + i, isQuote));
    }
    for (; i < text.size(); ++i) {
        any |= static_cast<unsigned>(isQuote(text[i]));
    }
    return any != 0;
}

} // namespace

std::u16string_view cutAndReplaced(std::u16string_view written, std::u16string& storage, bool mayHoldQuotationMark) {
    const std::u16string_view taken = written.substr(0, unitsOfCharacters(written, kQslMessageLength));
    if (!mayHoldQuotationMark || !anyQuotationMark(taken)) {
        return taken;
    }
    storage.resize(taken.size());
    std::replace_copy(taken.begin(), taken.end(), storage.begin(), u'"', kMessageQuotationMark);
    return storage;
}

} // namespace convert::service_profile
