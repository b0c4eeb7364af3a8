// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/on_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

namespace convert {
namespace {

// Every part runs once, whatever the count; parts of parts, and two callers at once (the record's
// load beside the export's read), finish rather than wait for workers that are waiting themselves.
TEST(OnThreadsTest, EveryPartRunsOnceNestedAndSideBySide) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
        std::vector<std::atomic<int>> runs(std::max<std::size_t>(n, 1));
        onThreads(n, [&](std::size_t k) { ++runs[k]; });
        for (const auto& r : runs) {
            EXPECT_EQ(r.load(), 1) << n << " parts";
        }
    }
    const auto nested = [] {
        std::atomic<int> inner{0};
        onThreads(16, [&](std::size_t) { onThreads(16, [&](std::size_t) { ++inner; }); });
        return inner.load();
    };
    auto beside = std::async(std::launch::async, nested);
    EXPECT_EQ(nested(), 256);
    EXPECT_EQ(beside.get(), 256);
}

// A part that throws is rethrown to the caller once the others are done; the workers go on.
TEST(OnThreadsTest, ThrowingPartIsRethrownAfterTheRest) {
    std::atomic<int> done{0};
    EXPECT_THROW(onThreads(8,
                           [&](std::size_t k) {
                               if (k == 5) {
                                   throw std::runtime_error("part");
                               }
                               ++done;
                           }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 7);
    std::atomic<int> after{0};
    onThreads(8, [&](std::size_t) { ++after; });
    EXPECT_EQ(after.load(), 8);
}

} // namespace
} // namespace convert
