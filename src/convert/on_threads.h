// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Work cut into parts that run at once, for the long jobs of a grown log: its export's reading,
// its record's load and its keying.

#include "platform/cores.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace convert {

// How many parts a job of size takes when each is to be perPart at least: one for a short job
// (a thread would cost more than it saves), else at most `most` and perCore for each core the
// process may use. One part a core suits parts that take alike; a few a core even out parts that
// do not, or a job whose cores are shared with another job's: a thread held up takes fewer parts
// while the others take more.
inline std::size_t partsFor(std::uint64_t size, std::uint64_t perPart, std::size_t most, std::size_t perCore = 1) {
    const std::size_t cores = platform::usableCores();
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(size / perPart, 1, std::min(cores * perCore, most)));
}

namespace detail {
// Runs call(work, k) for every k below n, k = 0 on this thread, the others on the process's
// worker threads; rethrows the first exception a part threw once every part is done.
void runParts(std::size_t n, void (*call)(const void* work, std::size_t k), const void* work);
} // namespace detail

// Runs work(k) for every k below n (k = 0 at least) and returns when all are done: k = 0 on this
// thread, the others on a few worker threads that the process keeps for them. A click of a grown
// log cuts its export's read, its record's load and its keying into parts; threads made afresh
// for every part would cost their start and their stacks' mappings each time and, two jobs at
// once, outnumber the cores. While its parts run the caller takes queued parts too, its own or
// another job's, so that parts of a part never wait for a worker that is waiting itself.
template <typename Work> void onThreads(std::size_t n, const Work& work) {
    detail::runParts(
        n, [](const void* w, std::size_t k) { (*static_cast<const Work*>(w))(k); }, &work);
}

} // namespace convert
