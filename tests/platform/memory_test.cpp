// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

long residentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Blocks small enough for the heap itself (not mappings of their own), freed below the last one,
// which stays: the allocator keeps their pages, since the top of its heap is still in use.
TEST(Memory, FreedHeapPagesGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps heaps of its own";
#endif
    constexpr std::size_t kBlock = 16 * 1024;
    constexpr std::size_t kBlocks = 4096; // 64 MiB
    std::vector<std::unique_ptr<char[]>> blocks(kBlocks);
    for (auto& block : blocks) {
        block.reset(new char[kBlock]);
        std::memset(block.get(), 1, kBlock);
    }
    const std::unique_ptr<char[]> last = std::move(blocks.back());
    blocks.clear();
    const long held = residentBytes();

    platform::returnFreedMemory();
    const long after = residentBytes();
    EXPECT_LT(after, held - static_cast<long>(kBlock * kBlocks / 2)) << "held " << held << ", after " << after;
    EXPECT_EQ(last[0], 1);
}

} // namespace
