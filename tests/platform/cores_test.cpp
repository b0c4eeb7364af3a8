// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cores.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace {

// A process narrowed to fewer processors (taskset, a container) cuts its work into fewer parts.
TEST(Cores, TheProcessorsThisProcessMayUse) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(platform::usableCores(), static_cast<unsigned>(CPU_COUNT(&all)));
    int first = 0;
    while (!CPU_ISSET(first, &all)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(platform::usableCores(), 1u);
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

} // namespace
