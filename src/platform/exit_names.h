// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The names that removeFileAtExit and replaceFile's temporary copies arm, for both systems: a
// fixed table without locks, so that a signal handler or a crash handler on any thread may read
// it at any moment. Each place is free, claimed (its file is being created), held (by an owner,
// with nothing to remove), armed (its name is to be removed), or being removed by a handler. Only
// the owner gives its place back.
//
// A handler that finds a place claimed waits for the file's creation to finish, so that a file
// never exists without its name being armed; the owner keeps the handled signals off its own
// thread while it holds a claim (Linux), and Windows delivers its events on other threads, so
// the wait always ends. The wait is bounded all the same: a dying process must not hang.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string_view>

namespace platform::exit_names {

template <typename Char, std::size_t kLength, std::size_t kPlaces> class Table {
public:
    static constexpr int kNone = -1;

    // A place for a file that is about to be created; kNone when every place is taken (the file
    // then goes without removal at exit, as it would without this table).
    int claim() noexcept {
        for (std::size_t i = 0; i < kPlaces; ++i) {
            int expected = kFree;
            if (m_places[i].state.compare_exchange_strong(expected, kClaimed)) {
                return static_cast<int>(i);
            }
        }
        return kNone;
    }

    // The claimed place now names the file; a name too long for the table is not armed.
    void arm(int place, std::basic_string_view<Char> name) noexcept {
        if (place == kNone) {
            return;
        }
        Place& p = m_places[static_cast<std::size_t>(place)];
        if (name.empty() || name.size() >= kLength) {
            p.state.store(kHeld);
            return;
        }
        std::copy(name.begin(), name.end(), p.name);
        p.name[name.size()] = Char{};
        p.state.store(kArmed);
    }

    // The owner is done with the file (renamed, removed, or never made). A handler that is
    // removing it on another thread finishes first, so that the name is never rewritten under it.
    void release(int place) noexcept {
        if (place == kNone) {
            return;
        }
        Place& p = m_places[static_cast<std::size_t>(place)];
        for (;;) {
            waitWhile(p, kRemoving);
            int state = p.state.load();
            if (state != kRemoving && p.state.compare_exchange_strong(state, kFree)) {
                return;
            }
        }
    }

    // For the handlers: removes every armed name by remove(name), a system call that is safe in
    // a signal handler. Each name is removed once, whichever handler comes first.
    template <typename Remove> void removeAll(Remove remove) noexcept {
        for (Place& p : m_places) {
            waitWhile(p, kClaimed);
            int expected = kArmed;
            if (p.state.compare_exchange_strong(expected, kRemoving)) {
                remove(p.name);
                p.state.store(kRemoved);
            }
        }
    }

private:
    enum : int { kFree, kClaimed, kHeld, kArmed, kRemoving, kRemoved };
    struct Place {
        std::atomic<int> state{kFree};
        Char name[kLength];
    };
    static_assert(std::atomic<int>::is_always_lock_free, "the handlers read the table without a lock");

    static void waitWhile(const Place& p, int state) noexcept {
        // A file's creation is one system call: far fewer turns than these.
        for (long turn = 0; turn < 200'000'000L && p.state.load() == state; ++turn) {
        }
    }

    Place m_places[kPlaces];
};

// The one armed file that removeFileAtExit keeps (the page). A new one is armed in a place of its
// own before the old one's place is given back, so that there is no moment with neither.
template <typename Names> class OneArmed {
public:
    template <typename Name> void arm(Names& names, const Name& name) {
        const std::lock_guard lock(m_changing);
        const int place = names.claim();
        names.arm(place, name);
        names.release(m_place);
        m_place = place;
    }
    void cancel(Names& names) {
        const std::lock_guard lock(m_changing);
        names.release(m_place);
        m_place = Names::kNone;
    }

private:
    std::mutex m_changing; // the handlers never read m_place
    int m_place = Names::kNone;
};

} // namespace platform::exit_names
