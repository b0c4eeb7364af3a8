// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The fast paths over text look at a block of 16 bytes at a time: a loop over a copy of fixed size
// and without branches, which the compiler turns into a few vector instructions (vectorised).

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

} // namespace platform
