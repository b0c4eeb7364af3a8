// SPDX-License-Identifier: GPL-3.0-or-later
// Exports that are no file of data, as only this system has them: a named pipe and a device.
#include "convert/log_table.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace convert_test;

TEST(LogReadLinuxTest, APipeOrADeviceIsNamedAsSuchAndNeverWaitedOn) {
    TempDir dir;
    const fs::path pipe = dir / "export.csv";
    // A pipe with no writer: opening it to read would wait for one, so the window would hang.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::pair<fs::path, std::u16string> cases[] = {
        {pipe, u"を読み込めません（名前付きパイプ（FIFO）です）。"},
        {"/dev/null", u"を読み込めません（デバイスです）。"},
    };
    for (const auto& [path, message] : cases) {
        convert::LogTable table;
        const auto outcome = convert::log_read(table, path.u16string());
        ASSERT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.message() == path.u16string() + message + u"アップロードページは作成していません。")
            << path;
        EXPECT_EQ(table.lngCount(), 0);
    }
}

} // namespace
