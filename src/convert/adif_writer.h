// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one ADIF writer: any record's fields as <name:length>value into a byte buffer, followed by
// <EOR>, each value escaped as its destination needs. Values arrive as the service receives them,
// in Windows-31J, so each length is the size of its value.

#include "convert/service_profile.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace convert {

struct AdifField {
    std::string_view name;  // empty: a field this record does not have, which is not written
    std::string_view value; // in Windows-31J
    // The maker of the value already knows that it holds no byte that any destination escapes
    // (no & < > "): the writer's fast path copies it as it is, without looking.
    bool plain = false;
};

// An upload record: its fields in the order of service_profile::kFieldNames.
using AdifRecord = std::array<AdifField, service_profile::kFieldCount>;

// Where ADIF text goes, which decides how its values are escaped.
enum class AdifDestination : std::uint8_t {
    PageAttribute, // inside a quoted attribute of an HTML page: & < > " as named references
    File,          // an ADIF file of its own: the values as they are
};

// Bytes as they are written: grows as needed, and makes its memory without filling it first,
// since only what is written into it counts.
class ByteBuffer {
public:
    explicit ByteBuffer(std::size_t capacity = 0);

    // Where the next n bytes go; they belong to the buffer once commit is given their end. Each
    // writer below reserves exactly what it may write.
    char* reserve(std::size_t n) {
        if (m_capacity - m_size < n) {
            grow(n);
        }
        return m_data.get() + m_size;
    }
    void commit(const char* end) { m_size = static_cast<std::size_t>(end - m_data.get()); }

    void append(std::string_view bytes) { commit(std::copy(bytes.begin(), bytes.end(), reserve(bytes.size()))); }
    std::size_t size() const { return m_size; }
    std::string_view bytes() const { return {m_data.get(), m_size}; }

private:
    void grow(std::size_t n); // to room for n bytes more

    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
};

// Appends bytes (Windows-31J text) escaped as destination needs.
void appendEscaped(ByteBuffer& out, std::string_view bytes, AdifDestination destination);
void appendAdifField(ByteBuffer& out, const AdifField& field, AdifDestination destination);
void appendAdifRecord(ByteBuffer& out, const AdifRecord& record, AdifDestination destination);

} // namespace convert
