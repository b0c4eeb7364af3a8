// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The loops around reading and writing that both systems share. Each system gives only its one
// call that moves some bytes (read, ReadFile, write, WriteFile) and turns the outcome into its own
// error; the loops decide how much to ask for, when to stop and when to tell progress.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform::io_loops {

enum class End {
    complete,
    failed,   // the system's call failed, and its error is still set
    tooLarge, // reading: more than the limit
    noRoom,   // writing: the system took nothing and told no reason (a full disk)
};

// Reads to the end into out, reusing its storage. readSome(at, most) reads at most `most` bytes
// into `at` and returns how many, 0 at the end, or a negative number on an error. expected (the
// size the file had when opened) sizes the buffer, so a file that has not changed since goes in
// with one read and no copy. On tooLarge out holds what was read; otherwise what the file held up
// to the error or the end.
template <typename ReadSome>
End readToEnd(std::string& out, std::size_t limit, std::size_t expected, ReadSome readSome) {
    // One byte more than allowed, so the read that would exceed the limit shows it.
    const std::size_t most = limit < SIZE_MAX ? limit + 1 : limit;
    out.resize(std::min(std::max<std::size_t>(expected + 1, 4096), most));
    std::size_t done = 0;
    for (;;) {
        if (done == out.size()) {
            out.resize(std::min(std::max<std::size_t>(2 * done, 4096), most)); // it grew since it was opened
        }
        const auto n = readSome(out.data() + done, out.size() - done);
        if (n <= 0) {
            out.resize(done);
            return n == 0 ? End::complete : End::failed;
        }
        done += static_cast<std::size_t>(n);
        if (done > limit) {
            out.resize(done);
            return End::tooLarge;
        }
    }
}

// Writes every byte by writeSome(data, size), which returns how many it took (a full disk may
// take part of a write without an error, so a short write is followed by another, which then
// tells the reason), 0 when it took none, or a negative number on an error.
template <typename WriteSome> End writeAll(const char* data, std::size_t size, WriteSome writeSome) {
    while (size > 0) {
        const auto n = writeSome(data, size);
        if (n <= 0) {
            return n == 0 ? End::noRoom : End::failed;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return End::complete;
}

// Writes the bytes by writeAll(data, size) in pieces big enough that a file of thousands of QSOs
// takes a handful of writes and small enough that a progress bar still moves while they run;
// progress(n), when given, after each piece. Stops at the first piece that fails.
template <typename WriteAll>
bool writeInPieces(std::string_view bytes, const std::function<void(std::size_t written)>& progress,
                   WriteAll writeAll) {
    constexpr std::size_t kPiece = 64 * 1024;
    for (std::size_t written = 0; written < bytes.size();) {
        const std::size_t n = std::min(kPiece, bytes.size() - written);
        if (!writeAll(bytes.data() + written, n)) {
            return false;
        }
        written += n;
        if (progress) {
            progress(written);
        }
    }
    return true;
}

} // namespace platform::io_loops
