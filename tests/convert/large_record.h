// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The record of a log of some years, for the tests that save it while they are killed.

#include "convert/sent_record.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace convert_test {

// 100,000 QSOs, one in fifty refused with a value sent; every line of two records made with other
// recorded days differs.
inline convert::SentRecord largeRecord(const std::u16string& recorded) {
    using namespace convert;
    SentRecord record;
    for (int i = 0; i < 100000; ++i) {
        const std::u16string n = platform::decimalText(100000 + i).substr(1);
        const QsoKey key{u"JA" + n, u"2026" + n.substr(0, 4), n.substr(1, 4), u"20m", u"FT8"};
        const bool refused = i % 50 == 0;
        const bool put =
            record.put({key, recorded, refused ? HeldAs::Refused : HeldAs::Added, refused ? u"Bad Mode: FT8" : u"",
                        refused ? SentValues{{u"CALL", key.call}} : SentValues{}});
        EXPECT_TRUE(put);
    }
    return record;
}

} // namespace convert_test
