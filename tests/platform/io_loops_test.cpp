// SPDX-License-Identifier: GPL-3.0-or-later
// The loops against a system call stood in for by a script of what each call does, so that short
// reads and writes, a file that grows after it was opened, the limit and the errors all come
// when the case says.
#include "platform/io_loops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::io_loops::End;

struct ReadCase {
    const char* name;
    std::size_t size;        // bytes the file holds
    std::size_t expected;    // the size it had when opened
    std::size_t limit;       // what the caller takes at most
    std::size_t mostPerCall; // the system hands over at most this much per call
    long failAfter;          // the call that fails (counted from 0), or -1
    End end;
    std::size_t kept; // bytes left in the buffer afterwards
};

TEST(IoLoops, ReadToEndReadsEverythingUpToTheLimit) {
    const ReadCase cases[] = {
        {"empty", 0, 0, 100, 4096, -1, End::complete, 0},
        {"as opened, in one call", 5000, 5000, 10000, 1 << 20, -1, End::complete, 5000},
        {"short reads", 10000, 10000, 20000, 7, -1, End::complete, 10000},
        {"grew after it was opened", 100000, 10, 1 << 20, 1 << 20, -1, End::complete, 100000},
        {"opened larger than it is now", 10, 5000, 100, 4096, -1, End::complete, 10},
        {"exactly the limit", 4096, 0, 4096, 1000, -1, End::complete, 4096},
        {"one byte over the limit", 4097, 0, 4096, 1000, -1, End::tooLarge, 4097},
        {"grew past the limit", 9000, 100, 8000, 1 << 20, -1, End::tooLarge, 8001},
        {"error after some bytes", 10000, 10000, 20000, 1000, 3, End::failed, 3000},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file(c.size, '\0');
        for (std::size_t i = 0; i < file.size(); ++i)
            file[i] = static_cast<char>('a' + i % 26);
        std::size_t at = 0;
        long calls = 0;
        std::string out = "old content that the read replaces";
        const End end = platform::io_loops::readToEnd(out, c.limit, c.expected, [&](char* into, std::size_t most) {
            if (calls++ == c.failAfter) return -1L;
            const std::size_t n = std::min({most, c.mostPerCall, file.size() - at});
            std::memcpy(into, file.data() + at, n);
            at += n;
            return static_cast<long>(n);
        });
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(out, file.substr(0, c.kept));
    }
}

TEST(IoLoops, WriteAllGoesOnAfterShortWritesAndTellsWhyItStopped) {
    struct Case {
        const char* name;
        std::vector<long> calls; // what each call takes: a count, 0 (nothing, no reason) or -1
        End end;
        std::size_t written;
    } const cases[] = {
        {"one call", {10}, End::complete, 10},
        {"short writes", {3, 3, 4}, End::complete, 10},
        {"a full disk takes part, then nothing", {6, 0}, End::noRoom, 6},
        {"an error after part", {4, -1}, End::failed, 4},
    };
    const std::string bytes = "0123456789";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string disk;
        std::size_t call = 0;
        const End end =
            platform::io_loops::writeAll(bytes.data(), bytes.size(), [&](const char* data, std::size_t size) {
                const long n = c.calls.at(call++);
                if (n > 0) disk.append(data, std::min<std::size_t>(size, static_cast<std::size_t>(n)));
                return n;
            });
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(disk, bytes.substr(0, c.written));
        EXPECT_EQ(call, c.calls.size());
    }
}

TEST(IoLoops, WriteInPiecesTellsProgressAfterEachPieceAndStopsAtAFailure) {
    const std::string bytes(150 * 1024, 'x');
    std::vector<std::size_t> told;
    std::vector<std::size_t> pieces;
    auto progress = [&](std::size_t written) { told.push_back(written); };
    EXPECT_TRUE(platform::io_loops::writeInPieces(bytes, progress, [&](const char*, std::size_t size) {
        pieces.push_back(size);
        return true;
    }));
    EXPECT_EQ(pieces, (std::vector<std::size_t>{65536, 65536, 22528}));
    EXPECT_EQ(told, (std::vector<std::size_t>{65536, 131072, 153600}));

    told.clear();
    int writes = 0;
    EXPECT_FALSE(
        platform::io_loops::writeInPieces(bytes, progress, [&](const char*, std::size_t) { return ++writes < 2; }));
    EXPECT_EQ(told, (std::vector<std::size_t>{65536})) << "no progress for the piece that failed";
    EXPECT_TRUE(platform::io_loops::writeInPieces({}, progress, [](const char*, std::size_t) { return false; }))
        << "nothing to write, no call";
}

} // namespace
