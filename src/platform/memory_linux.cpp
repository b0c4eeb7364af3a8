// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace platform {

void returnFreedMemory() {
    // Every arena, not only the top of the main heap: free pages inside a heap go back as well.
    ::malloc_trim(0);
}

void preferLargePages(void* data, std::size_t bytes) {
    // Transparent huge pages: a fault in an advised range takes a whole one where the range holds
    // it and one is free. Only the range's whole large pages are advised, so that no advice falls
    // on memory beside it that someone else owns.
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kLarge - 1);
    if (data != nullptr && bytes >= kLarge && last > first) {
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // advice only
    }
}

} // namespace platform
