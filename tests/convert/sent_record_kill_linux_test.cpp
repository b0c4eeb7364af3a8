// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/sent_record.h"

#include "large_record.h"
#include "platform/files.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>

namespace {

using namespace convert;
using namespace convert_test;

// The child saves one version and then the other, over and over, until it is killed at a moment of
// chance; whatever moment that was, the file is one of the two versions, whole, and loads as it.
TEST(SentRecordKillTest, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
    TempDir dir;
    const fs::path file = *sentRecordPath(dir.config(), u"JA1ABC");
    const SentRecord records[] = {largeRecord(u"20261220"), largeRecord(u"20261221")};
    const std::string texts[] = {records[0].text(), records[1].text()};
    ASSERT_TRUE(saveSentRecord(file, records[0]));
    const auto now = std::chrono::system_clock::now();

    std::mt19937 chance(20261220);
    int killedMidWrite = 0;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)!::write(ready[1], "r", 1);
            for (int v = 1;; v ^= 1) {
                (void)saveSentRecord(file, records[v]);
            }
        }
        char started = 0;
        ASSERT_EQ(::read(ready[0], &started, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 40000)(chance));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        std::string bytes;
        ASSERT_TRUE(platform::readWholeFile(file, bytes, std::size_t{1} << 30));
        ASSERT_TRUE(bytes == texts[0] || bytes == texts[1]) << "a torn file of " << bytes.size() << " bytes";
        killedMidWrite += std::distance(fs::directory_iterator(dir.config()), fs::directory_iterator()) > 1;
        const auto loaded = loadSentRecord(file, now);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->notice, u"");
        ASSERT_EQ(loaded->record.text(), bytes);
        // The load takes away what the killed save left beside the file.
        ASSERT_EQ(std::distance(fs::directory_iterator(dir.config()), fs::directory_iterator()), 1);
    }
    EXPECT_GT(killedMidWrite, 0) << "no kill came during a write";
}

} // namespace
