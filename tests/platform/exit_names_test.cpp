// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/exit_names.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Names = platform::exit_names::Table<char, 32, 3>;

std::vector<std::string> removeAll(Names& names) {
    std::vector<std::string> removed;
    names.removeAll([&](const char* name) { removed.emplace_back(name); });
    return removed;
}

TEST(ExitNames, OnlyArmedNamesAreRemovedAndEachOnce) {
    Names names;
    const int page = names.claim();
    names.arm(page, std::string_view("page"));
    const int none = names.claim();
    names.arm(none, std::string_view()); // a creation that failed: nothing to remove
    const int tooLong = names.claim();
    names.arm(tooLong, std::string_view("a name longer than the table holds"));
    EXPECT_EQ(names.claim(), Names::kNone) << "every place is taken";
    EXPECT_EQ(removeAll(names), std::vector<std::string>{"page"});
    EXPECT_TRUE(removeAll(names).empty()) << "a second handler finds it gone";

    // Given back, the places serve again, and a released name is not removed.
    for (const int place : {page, none, tooLong})
        names.release(place);
    const int copy = names.claim();
    names.arm(copy, std::string_view("copy"));
    const int other = names.claim();
    names.arm(other, std::string_view("other"));
    names.release(copy);
    EXPECT_EQ(removeAll(names), std::vector<std::string>{"other"});
}

TEST(ExitNames, ANewFileIsArmedBeforeTheOldOneIsLetGo) {
    Names names;
    platform::exit_names::OneArmed<Names> page;
    page.arm(names, std::string("first"));
    page.arm(names, std::string("second"));
    page.arm(names, std::string("third")); // the places of the earlier ones were given back
    EXPECT_EQ(removeAll(names), std::vector<std::string>{"third"});
    page.cancel(names);
    page.arm(names, std::string("fourth"));
    page.cancel(names);
    EXPECT_TRUE(removeAll(names).empty());
}

// A handler that comes while a file is being created waits for its name, so that a file never
// exists without its name being armed.
TEST(ExitNames, AHandlerWaitsForTheFileBeingCreated) {
    Names names;
    const int place = names.claim();
    std::vector<std::string> removed;
    std::thread handler([&] { removed = removeAll(names); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    names.arm(place, std::string_view("created"));
    handler.join();
    EXPECT_EQ(removed, std::vector<std::string>{"created"});
}

} // namespace
