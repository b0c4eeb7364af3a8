// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/adif_writer.h"

#include "platform/blocks.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

namespace convert {

namespace {

// The most bytes one byte of a value becomes: "&quot;" on a page.
constexpr std::size_t mostBytesPerByte(AdifDestination destination) {
    return destination == AdifDestination::PageAttribute ? 6 : 1;
}

// The most digits of a length.
constexpr std::size_t kMostDigits = std::numeric_limits<std::size_t>::digits10 + 1;
constexpr std::string_view kEndOfRecord = "<EOR>";

// The named character reference of an ampersand, an angle bracket or a quotation mark; empty for
// every other byte.
constexpr std::string_view htmlReference(char b) {
    switch (b) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    default:
        return {};
    }
}

constexpr bool isHtmlSpecial(char b) {
    return (b == '&') | (b == '<') | (b == '>') | (b == '"');
}

// isHtmlSpecial by byte, for the bytes after the last whole block: a table lookup has no chain of
// comparisons to wait for.
constexpr auto kHtmlSpecial = [] {
    std::array<std::uint8_t, 256> special{};
    for (const char b : {'&', '<', '>', '"'}) {
        special[static_cast<unsigned char>(b)] = 1;
    }
    return special;
}();

// The one HTML escaper: the bytes at out, each ampersand, angle bracket and quotation mark as its
// named reference; out has room for six bytes a byte. Exact on Windows-31J text, since none of the
// four can be the trail byte of a double-byte character. Gives the end.
char* htmlEscaped(std::string_view bytes, char* out) {
    // Fast path: the bytes are copied as they are while a vectorised block scan (and the table,
    // for the rest) looks for the four; only a value that holds one is written again.
    constexpr std::size_t kBlock = platform::kBlockBytes;
    const char* const in = bytes.data();
    const std::size_t size = bytes.size();
    unsigned any = 0;
    std::size_t i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        any |= static_cast<unsigned>(platform::anyInBlock(in + i, isHtmlSpecial));
        std::memcpy(out + i, in + i, kBlock);
    }
    for (; i < size; ++i) {
        out[i] = in[i];
        any |= kHtmlSpecial[static_cast<unsigned char>(in[i])];
    }
    if (any == 0) {
        return out + size;
    }
    for (const char b : bytes) {
        if (isHtmlSpecial(b)) {
            const std::string_view reference = htmlReference(b);
            out = std::copy(reference.begin(), reference.end(), out);
        } else {
            *out++ = b;
        }
    }
    return out;
}

// bytes at out as destination needs them, which has room for mostBytesPerByte each; gives the end.
char* escaped(std::string_view bytes, char* out, AdifDestination destination) {
    if (destination == AdifDestination::PageAttribute) {
        return htmlEscaped(bytes, out);
    }
    return std::copy(bytes.begin(), bytes.end(), out);
}

// A tag's name and most values are a few bytes: copied without a call.
inline char* copyBytes(const char* in, std::size_t size, char* out) {
    platform::copyShort(in, size, out);
    return out + size;
}

constexpr std::size_t mostFieldBytes(const AdifField& field, AdifDestination destination) {
    return field.name.size() + kMostDigits + 3 + field.value.size() * mostBytesPerByte(destination);
}

// The digits of a length at out, which has room for kMostDigits; gives the end. Nearly every
// length is one or two digits, written here without the general conversion's loop.
inline char* lengthDigits(std::size_t n, char* out) {
    if (n < 10) {
        *out = static_cast<char>('0' + n);
        return out + 1;
    }
    if (n < 100) {
        out[0] = static_cast<char>('0' + n / 10);
        out[1] = static_cast<char>('0' + n % 10);
        return out + 2;
    }
    return std::to_chars(out, out + kMostDigits, n).ptr;
}

// <name:length>value at out, which has room for mostFieldBytes; gives the end.
char* field(const AdifField& f, char* out, AdifDestination destination) {
    *out = '<';
    out = copyBytes(f.name.data(), f.name.size(), out + 1);
    *out = ':';
    out = lengthDigits(f.value.size(), out + 1);
    *out++ = '>';
    return f.plain ? copyBytes(f.value.data(), f.value.size(), out) : escaped(f.value, out, destination);
}

// The start of each upload field's tag, "<NAME:", made once from the service profile's names. A
// record that formatRecord gives carries those very names (the same characters at the same
// place), and for them a tag start is one copy of fixed size, which the compiler makes a single
// store: the fast path of the page's records.
struct TagStart {
    static constexpr std::size_t kBytes = 16;
    std::array<char, kBytes> bytes{};
    std::size_t size = 0;
};
constexpr auto kTagStarts = [] {
    std::array<TagStart, service_profile::kFieldCount> tags{};
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const std::string_view name = service_profile::kFieldNames[i];
        tags[i].bytes[0] = '<';
        std::copy(name.begin(), name.end(), tags[i].bytes.begin() + 1);
        tags[i].bytes[name.size() + 1] = ':';
        tags[i].size = name.size() + 2;
    }
    return tags;
}();
static_assert(std::ranges::all_of(service_profile::kFieldNames,
                                  [](std::string_view name) { return name.size() + 2 <= TagStart::kBytes; }));
// The copy's bytes past the tag start lie within what the field reserves for its length and ">".
static_assert(TagStart::kBytes <= 1 + 1 + kMostDigits + 1);

// field for field I of an upload record whose name is the profile's own.
template <std::size_t I, AdifDestination destination>
[[gnu::always_inline]] inline char* profileField(const AdifField& f, char* out) {
    std::memcpy(out, kTagStarts[I].bytes.data(), TagStart::kBytes);
    out = lengthDigits(f.value.size(), out + kTagStarts[I].size);
    *out++ = '>';
    return f.plain ? copyBytes(f.value.data(), f.value.size(), out) : escaped(f.value, out, destination);
}

// Field I of an upload record at out: by its tag start where it carries the profile's name, else
// as any field; nothing where it has no name.
template <std::size_t I, AdifDestination destination>
[[gnu::always_inline]] inline char* recordField(const AdifField& f, char* out) {
    constexpr std::string_view profileName = service_profile::kFieldNames[I];
    if (f.name.data() == profileName.data() && f.name.size() == profileName.size()) {
        return profileField<I, destination>(f, out);
    }
    return f.name.empty() ? out : field(f, out, destination);
}

// appendAdifRecord for one destination, known at compile time, with the fields unrolled: each
// field's place, tag start, bound and escaping are constants, with no loop or branch on them.
template <AdifDestination destination, std::size_t... I>
void appendRecord(ByteBuffer& out, const AdifRecord& record, std::index_sequence<I...>) {
    // One reservation for the whole record: its fields are short. A field that is not written is
    // counted too, which costs nothing and spares a branch a field.
    const std::size_t most = kEndOfRecord.size() + (mostFieldBytes(record[I], destination) + ...);
    char* end = out.reserve(most);
    ((end = recordField<I, destination>(record[I], end)), ...);
    out.commit(std::copy(kEndOfRecord.begin(), kEndOfRecord.end(), end));
}

} // namespace

ByteBuffer::ByteBuffer(std::size_t capacity)
    : m_data(std::make_unique_for_overwrite<char[]>(capacity)), m_capacity(capacity) {}

void ByteBuffer::grow(std::size_t n) {
    const std::size_t capacity = std::max(2 * m_capacity, m_size + n);
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    std::copy(m_data.get(), m_data.get() + m_size, data.get());
    m_data = std::move(data);
    m_capacity = capacity;
}

void appendEscaped(ByteBuffer& out, std::string_view bytes, AdifDestination destination) {
    out.commit(escaped(bytes, out.reserve(bytes.size() * mostBytesPerByte(destination)), destination));
}

void appendAdifField(ByteBuffer& out, const AdifField& f, AdifDestination destination) {
    out.commit(field(f, out.reserve(mostFieldBytes(f, destination)), destination));
}

void appendAdifRecord(ByteBuffer& out, const AdifRecord& record, AdifDestination destination) {
    constexpr auto kFields = std::make_index_sequence<service_profile::kFieldCount>();
    if (destination == AdifDestination::PageAttribute) {
        appendRecord<AdifDestination::PageAttribute>(out, record, kFields);
    } else {
        appendRecord<AdifDestination::File>(out, record, kFields);
    }
}

} // namespace convert
