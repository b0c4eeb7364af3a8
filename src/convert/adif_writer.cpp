// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/adif_writer.h"

#include "platform/codepage.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace convert {

namespace {

// The one HTML escaping: each ampersand, angle bracket and quotation mark as its named character
// reference, written in the character's place as the value is encoded.
constexpr platform::AsciiReplacements kHtmlReferences =
    platform::replacing({{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}});
constexpr platform::AsciiReplacements kNoReplacements{};

constexpr const platform::AsciiReplacements& replacementsFor(AdifDestination destination) {
    return destination == AdifDestination::PageAttribute ? kHtmlReferences : kNoReplacements;
}

// The most digits of a length.
constexpr std::size_t kMostDigits = std::numeric_limits<std::size_t>::digits10 + 1;
constexpr std::string_view kEndOfRecord = "<EOR>";

constexpr std::size_t mostFieldBytes(const AdifField& field, const platform::AsciiReplacements& replacements) {
    return field.name.size() + kMostDigits + 3 + platform::mostWindows31JBytes(field.value.size(), replacements);
}

// The value at out, which has room for mostWindows31JBytes of it; gives the end.
char* value(std::u16string_view text, char* out, const platform::AsciiReplacements& replacements) {
    // Every value reaching the writer has been checked to have a Windows-31J form.
    return out + platform::writeWindows31J(text, out, replacements).value_or(0);
}

// <name:length>value at out, which has room for mostFieldBytes; gives the end.
char* field(const AdifField& f, char* out, const platform::AsciiReplacements& replacements) {
    *out++ = '<';
    out = std::copy(f.name.begin(), f.name.end(), out);
    *out++ = ':';
    out = std::to_chars(out, out + kMostDigits, f.length).ptr;
    *out++ = '>';
    return value(f.value, out, replacements);
}

} // namespace

ByteBuffer::ByteBuffer(std::size_t capacity)
    : m_data(std::make_unique_for_overwrite<char[]>(capacity)), m_capacity(capacity) {}

char* ByteBuffer::reserve(std::size_t n) {
    if (m_capacity - m_size < n) {
        const std::size_t capacity = std::max(2 * m_capacity, m_size + n);
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        std::copy(m_data.get(), m_data.get() + m_size, data.get());
        m_data = std::move(data);
        m_capacity = capacity;
    }
    return m_data.get() + m_size;
}

void ByteBuffer::commit(const char* end) {
    m_size = static_cast<std::size_t>(end - m_data.get());
}

void ByteBuffer::append(std::string_view bytes) {
    commit(std::copy(bytes.begin(), bytes.end(), reserve(bytes.size())));
}

void appendText(ByteBuffer& out, std::u16string_view text, AdifDestination destination) {
    const auto& replacements = replacementsFor(destination);
    out.commit(value(text, out.reserve(platform::mostWindows31JBytes(text.size(), replacements)), replacements));
}

void appendAdifField(ByteBuffer& out, const AdifField& f, AdifDestination destination) {
    const auto& replacements = replacementsFor(destination);
    out.commit(field(f, out.reserve(mostFieldBytes(f, replacements)), replacements));
}

void appendAdifRecord(ByteBuffer& out, const AdifRecord& record, AdifDestination destination) {
    const auto& replacements = replacementsFor(destination);
    // One reservation for the whole record: its fields are short.
    std::size_t most = kEndOfRecord.size();
    for (const AdifField& f : record) {
        most += mostFieldBytes(f, replacements);
    }
    char* end = out.reserve(most);
    for (const AdifField& f : record) {
        end = field(f, end, replacements);
    }
    out.commit(std::copy(kEndOfRecord.begin(), kEndOfRecord.end(), end));
}

} // namespace convert
