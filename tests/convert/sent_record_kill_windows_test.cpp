// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/sent_record.h"

#include "child_windows.h"
#include "large_record.h"
#include "platform/files.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using namespace convert;
using namespace convert_test;
using child_windows::Child;

fs::path recordFile(const fs::path& folder) {
    return *sentRecordPath(folder, u"JA1ABC");
}

// As a child: reads the two versions the test left in the folder of the argument, says so, and
// saves one and then the other over the record until it is killed.
const bool kIsChild = [] {
    const auto role = child_windows::role();
    if (!role || *role != "save") {
        return false;
    }
    const fs::path folder(child_windows::argument());
    auto first = SentRecord::fromText(readBytes(folder / "version0"));
    auto second = SentRecord::fromText(readBytes(folder / "version1"));
    if (!first || !second) {
        std::exit(2);
    }
    std::printf("saving\n");
    std::fflush(stdout);
    for (int v = 1;; v ^= 1) {
        (void)saveSentRecord(recordFile(folder), v == 0 ? *first : *second);
    }
}();

// Killed at a moment of chance, the child leaves the file one of the two versions, whole, and it
// loads as such.
TEST(SentRecordKillTest, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
    ASSERT_FALSE(kIsChild);
    TempDir dir;
    const fs::path folder = dir / "records";
    fs::create_directory(folder);
    const std::string texts[] = {largeRecord(u"20261220").text(), largeRecord(u"20261221").text()};
    writeBytes(folder / "version0", texts[0]);
    writeBytes(folder / "version1", texts[1]);
    const fs::path file = recordFile(folder);
    writeBytes(file, texts[0]);
    const auto now = std::chrono::system_clock::now();

    std::mt19937 chance(20261220);
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        {
            Child child("save", folder.string());
            ASSERT_EQ(child.readLine(), "saving");
            Sleep(std::uniform_int_distribution<DWORD>(0, 40)(chance));
        } // killed here
        std::string bytes;
        ASSERT_TRUE(platform::readWholeFile(file, bytes, std::size_t{1} << 30));
        ASSERT_TRUE(bytes == texts[0] || bytes == texts[1]) << "a torn file of " << bytes.size() << " bytes";
        const auto loaded = loadSentRecord(file, now);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->notice, u"");
        ASSERT_EQ(loaded->record.text(), bytes);
    }
}

} // namespace
