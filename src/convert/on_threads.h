// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Work cut into parts that run at once, for the long jobs of a grown log: its export's reading,
// its record's load and its keying.

#include "platform/cores.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <future>
#include <system_error>
#include <vector>

namespace convert {

// How many parts a job of size takes when each is to be perPart at least: one for a short job
// (a thread would cost more than it saves), else at most `most` and the cores the process may use
// (more threads than those would only wait for each other).
inline std::size_t partsFor(std::uint64_t size, std::uint64_t perPart, std::size_t most) {
    const std::size_t cores = platform::usableCores();
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(size / perPart, 1, std::min(cores, most)));
}

// Runs work(k) for every k below n and returns when all are done: k = 0 on this thread, the
// others on threads of their own (or on this one, when no thread is to be had).
template <typename Work> void onThreads(std::size_t n, const Work& work) {
    std::vector<std::future<void>> others;
    others.reserve(n);
    for (std::size_t k = 1; k < n; ++k) {
        try {
            others.push_back(std::async(std::launch::async, [&work, k] { work(k); }));
        } catch (const std::system_error&) {
            work(k);
        }
    }
    work(0);
    for (std::future<void>& other : others) {
        other.get();
    }
}

} // namespace convert
