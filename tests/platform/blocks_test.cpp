// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The count a block at a time is the count byte by byte: for every length around a block's edge,
// with the byte at every place, and over runs long enough to fill each lane's count of 255.
TEST(BlocksTest, CountByteCountsWhatALoopCounts) {
    for (std::size_t n = 0; n <= 3 * platform::kBlockBytes + 1; ++n) {
        for (std::size_t at = 0; at < n; ++at) {
            std::string bytes(n, 'a');
            bytes[at] = '"';
            bytes[n - 1 - at] = '"';
            EXPECT_EQ(platform::countByte(bytes.data(), n, '"'),
                      static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '"')))
                << n << " bytes, one at " << at;
        }
    }
    for (const std::size_t n : {std::size_t{255 * 16}, std::size_t{255 * 16 + 1}, std::size_t{600 * 16 + 7}}) {
        const std::string all(n, '\n');
        EXPECT_EQ(platform::countByte(all.data(), n, '\n'), n);
        std::string every3rd(n, '\xE3'); // a byte above ASCII, as a lead byte of a character
        for (std::size_t i = 0; i < n; i += 3) {
            every3rd[i] = '\n';
        }
        EXPECT_EQ(platform::countByte(every3rd.data(), n, '\n'), (n + 2) / 3);
        EXPECT_EQ(platform::countByte(every3rd.data(), n, '\xE3'), n - (n + 2) / 3);
    }
}

} // namespace
