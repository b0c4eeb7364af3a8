// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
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

// The flags of the mapping that holds at, from /proc/self/smaps ("rd wr mr mw me ac hg" and so on);
// empty when no mapping holds it.
std::string mappingFlags(const void* at) {
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (line.find(':') > line.find(' ') && head >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= address && address < end;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line.substr(8) + " ";
        }
    }
    return {};
}

// The advice falls on the whole large pages inside the range and on nothing beside them, and what
// the range holds stays as it was.
TEST(Memory, LargePagesAreAskedForTheWholeOnesInsideTheRangeOnly) {
    constexpr std::size_t kLarge = std::size_t{2} << 20;
    constexpr std::size_t kMapped = 4 * kLarge;
    void* const mapped = ::mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* const bytes = static_cast<unsigned char*>(mapped);
    // The first whole large page after the mapping's first small one.
    const auto firstLarge = (reinterpret_cast<std::uintptr_t>(bytes) + 4096 + kLarge - 1) & ~std::uintptr_t{kLarge - 1};
    unsigned char* const large = bytes + (firstLarge - reinterpret_cast<std::uintptr_t>(bytes));
    // From a page before the first whole large page to a page after the second.
    unsigned char* const from = large - 4096;
    const std::size_t size = 2 * kLarge + 2 * 4096;
    for (std::size_t i = 0; i < size; ++i) {
        from[i] = static_cast<unsigned char>(i * 7);
    }
    platform::preferLargePages(from, size);
    platform::preferLargePages(nullptr, kLarge); // no range: nothing
    platform::preferLargePages(from, 4096);      // no whole large page: nothing

    EXPECT_NE(mappingFlags(large).find(" hg "), std::string::npos) << mappingFlags(large);
    EXPECT_NE(mappingFlags(large + 2 * kLarge - 1).find(" hg "), std::string::npos);
    EXPECT_EQ(mappingFlags(from).find(" hg "), std::string::npos) << mappingFlags(from);
    EXPECT_EQ(mappingFlags(large + 2 * kLarge).find(" hg "), std::string::npos);
    bool kept = true;
    for (std::size_t i = 0; i < size; ++i) {
        kept = kept && from[i] == static_cast<unsigned char>(i * 7);
    }
    EXPECT_TRUE(kept);
    ::munmap(mapped, kMapped);
}

} // namespace
