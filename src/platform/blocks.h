// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The fast paths over text look at a block of 16 bytes at a time: a loop over a copy of fixed size
// and without branches, which the compiler turns into a few vector instructions (vectorised).

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

inline constexpr std::size_t kBlockBytes = 16;
template <typename Unit> inline constexpr std::size_t kBlockUnits = kBlockBytes / sizeof(Unit);

// is(u) for each of the kBlockUnits<Unit> units at units, as a mask of the unit's width (as the
// vector compare gives it), the masks in memory order in two words. is must give a bool without
// branches (comparisons joined by | and &), so that the loop stays vectorised. Inlined whatever the
// compiler weighs, as are the two below: as a call each costs as much as its work.
template <typename Unit, typename Is>
[[gnu::always_inline]] inline std::array<std::uint64_t, 2> blockMasks(const Unit* units, Is is) {
    static_assert(sizeof(Unit) <= 2 && kBlockBytes == 2 * sizeof(std::uint64_t));
    Unit block[kBlockUnits<Unit>];
    std::memcpy(block, units, sizeof block);
    Unit masks[kBlockUnits<Unit>];
    for (std::size_t k = 0; k < kBlockUnits<Unit>; ++k) {
        masks[k] = static_cast<Unit>(is(block[k]) ? ~0u : 0u);
    }
    std::array<std::uint64_t, 2> words;
    std::memcpy(words.data(), masks, sizeof masks);
    return words;
}

// Whether is(u) holds for any of the units: two words tell at once, with no reduction lane by lane.
template <typename Unit, typename Is> [[gnu::always_inline]] inline bool anyInBlock(const Unit* units, Is is) {
    const auto words = blockMasks(units, is);
    return (words[0] | words[1]) != 0;
}

// The place of the first of the units for which is(u) holds, or kBlockUnits<Unit> when none does.
template <typename Unit, typename Is> [[gnu::always_inline]] inline std::size_t firstInBlock(const Unit* units, Is is) {
    const auto words = blockMasks(units, is);
    // The lowest set bit is the first unit's on a little-endian system, the highest on a big-endian one.
    constexpr auto firstBit = [](std::uint64_t word) {
        return static_cast<std::size_t>(std::endian::native == std::endian::little ? std::countr_zero(word)
                                                                                   : std::countl_zero(word));
    };
    constexpr std::size_t kBits = 8 * sizeof(Unit);
    if (words[0] != 0) {
        return firstBit(words[0]) / kBits;
    }
    return words[1] != 0 ? (64 + firstBit(words[1])) / kBits : kBlockUnits<Unit>;
}

// Copies size bytes from in to out, which do not overlap. Most values of a log and of a page are
// a few bytes, which two overlapping words of the right width copy without a call (the library's
// copy costs as much as a short value's whole handling); from a block on, the library copies.
inline void copyShort(const void* from, std::size_t size, void* to) {
    const auto* in = static_cast<const unsigned char*>(from);
    auto* out = static_cast<unsigned char*>(to);
    const auto overlapping = [&](auto word) {
        std::memcpy(&word, in, sizeof word);
        std::memcpy(out, &word, sizeof word);
        std::memcpy(&word, in + size - sizeof word, sizeof word);
        std::memcpy(out + size - sizeof word, &word, sizeof word);
    };
    if (size >= 16) {
        std::memcpy(out, in, size);
    } else if (size >= 8) {
        overlapping(std::uint64_t{});
    } else if (size >= 4) {
        overlapping(std::uint32_t{});
    } else if (size >= 2) {
        overlapping(std::uint16_t{});
    } else if (size == 1) {
        *out = *in;
    }
}

// How many of the n bytes at bytes are `byte`, counted sixteen at a time in a vector of the
// compiler's (an instruction or two for each step): the export's quotation marks before a slice's
// cut, the sent record's line ends before its room is made.
inline std::size_t countByte(const char* bytes, std::size_t n, char byte) {
    using Block = unsigned char __attribute__((vector_size(kBlockBytes)));
    const auto wanted = static_cast<unsigned char>(byte);
    std::size_t count = 0;
    std::size_t i = 0;
    while (n - i >= kBlockBytes) {
        // Each byte of sums counts up to 255 matches.
        Block sums{};
        const std::size_t steps = std::min<std::size_t>(255, (n - i) / kBlockBytes);
        for (const std::size_t stop = i + steps * kBlockBytes; i < stop; i += kBlockBytes) {
            Block block;
            std::memcpy(&block, bytes + i, sizeof block);
            sums -= static_cast<Block>(block == wanted); // -1 where a byte is the one
        }
        for (std::size_t k = 0; k < kBlockBytes; ++k) {
            count += sums[k];
        }
    }
    for (; i < n; ++i) {
        count += bytes[i] == byte ? 1 : 0;
    }
    return count;
}

// Bit k of the result tells whether bytes[k] is one of Values, for the kBlockBytes bytes at bytes:
// a scan takes the places of several separators from one look at a block. Vectorised by SSE2's
// compare and move mask (x86-64 always has it); a plain loop elsewhere.
template <unsigned char... Values> [[gnu::always_inline]] inline std::uint32_t bytesInBlock(const char* bytes) {
#if defined(__SSE2__)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    __m128i is = _mm_setzero_si128();
    ((is = _mm_or_si128(is, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(Values))))), ...);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(is));
#else
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < kBlockBytes; ++k) {
        const auto byte = static_cast<unsigned char>(bytes[k]);
        bits |= static_cast<std::uint32_t>(((byte == Values) || ...) ? 1u : 0u) << k;
    }
    return bits;
#endif
}

// The same for the bytes of the block at or above 0x80: in Windows-31J, the bytes of a character
// that is not ASCII.
[[gnu::always_inline]] inline std::uint32_t highBytesInBlock(const char* bytes) {
#if defined(__SSE2__)
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))));
#else
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < kBlockBytes; ++k) {
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]) >= 0x80 ? 1u : 0u) << k;
    }
    return bits;
#endif
}

// Widens the kBlockBytes bytes at bytes to as many UTF-16 code units at units, each byte its own
// unit (ASCII): SSE2's unpacking with zero, a plain loop elsewhere.
[[gnu::always_inline]] inline void widenBlock(const char* bytes, char16_t* units) {
#if defined(__SSE2__)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units), _mm_unpacklo_epi8(block, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units + kBlockBytes / 2), _mm_unpackhi_epi8(block, zero));
#else
    for (std::size_t k = 0; k < kBlockBytes; ++k) {
        units[k] = static_cast<unsigned char>(bytes[k]);
    }
#endif
}

} // namespace platform
