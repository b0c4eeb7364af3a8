// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The fast paths over text look at a block of 16 bytes at a time: a loop over a copy of fixed size
// and without branches, which the compiler turns into a few vector instructions (vectorised).

#include <cstddef>
#include <cstring>

namespace platform {

inline constexpr std::size_t kBlockBytes = 16;
template <typename Unit> inline constexpr std::size_t kBlockUnits = kBlockBytes / sizeof(Unit);

// Whether is(u) holds for any of the kBlockUnits<Unit> units at units. is must give a bool without
// branches (comparisons joined by | and &), so that the loop stays vectorised.
template <typename Unit, typename Is> bool anyInBlock(const Unit* units, Is is) {
    Unit block[kBlockUnits<Unit>];
    std::memcpy(block, units, sizeof block);
    unsigned any = 0;
    for (const Unit u : block) {
        any |= static_cast<unsigned>(is(u));
    }
    return any != 0;
}

} // namespace platform
