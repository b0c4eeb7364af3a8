// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/on_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace convert::detail {

namespace {

// The parts of one onThreads call.
struct Job {
    void (*call)(const void*, std::size_t);
    const void* work;
    std::atomic<std::size_t> left; // queued parts not yet finished; lowered under the pool's lock
    std::exception_ptr error;
};

struct Part {
    Job* job;
    std::size_t k;
};

// How long a thread that has run out of parts keeps looking before it sleeps. A click of a grown
// log runs a few jobs one after another (the record's load beside the export's read, the read's
// slices, their join, the keying) with little in between: a worker still awake takes the next
// job's parts at once, where one woken from sleep starts it a good part of a millisecond later
// (more in a virtual machine), and the caller waiting for its last part likewise.
constexpr auto kAwake = std::chrono::microseconds(500);

// Tells the processor that the thread is waiting in a loop: a hyperthread's twin gets the core.
inline void relaxProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Calls done() until it is true or kAwake has passed; gives what it last gave. The processor is
// told that this is a wait, and the thread gives way now and then to any other that wants its core.
template <typename Done> bool awaitBriefly(const Done& done) {
    const auto until = std::chrono::steady_clock::now() + kAwake;
    for (unsigned i = 1;; ++i) {
        if (done()) {
            return true;
        }
        relaxProcessor();
        if (i % 64 == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                return done();
            }
            std::this_thread::yield();
        }
    }
}

// The worker threads, started at the first job and kept for the process's life: between jobs
// they wait on a condition variable and cost nothing. The pool is never destroyed, so no worker
// can outlive what it waits on at exit.
class Pool {
public:
    static Pool& instance() {
        static Pool* const pool = new Pool(); // never deleted: see above
        return *pool;
    }

    void run(std::size_t n, void (*call)(const void*, std::size_t), const void* work) {
        Job job{call, work, {n - 1}, nullptr};
        {
            const std::lock_guard lock(m_mutex);
            for (std::size_t k = 1; k < n; ++k) {
                m_parts.push_back({&job, k});
            }
            m_queued.store(m_parts.size(), std::memory_order_release);
        }
        // Only as many workers as there are parts for: the others would wake to find none. A
        // caller asleep while its own parts run takes queued parts as well.
        if (n - 1 >= m_workers) {
            m_queuedPart.notify_all();
        } else {
            for (std::size_t k = 1; k < n; ++k) {
                m_queuedPart.notify_one();
            }
        }
        m_finishedPart.notify_all();
        execute({&job, 0}, false);
        // While parts of this job are out, this thread takes queued parts too (its own or another
        // job's), so that parts of a part never wait for a worker that is waiting itself.
        const auto doneOrQueued = [&] {
            return job.left.load(std::memory_order_acquire) == 0 || m_queued.load(std::memory_order_acquire) > 0;
        };
        while (job.left.load(std::memory_order_acquire) > 0) {
            if (const auto part = take()) {
                execute(*part, true);
            } else if (!awaitBriefly(doneOrQueued)) {
                std::unique_lock lock(m_mutex);
                m_finishedPart.wait(lock, [&] { return job.left.load() == 0 || !m_parts.empty(); });
            }
        }
        // Every part is finished and its error, if any, set before the last one lowered left.
        if (job.error) {
            std::rethrow_exception(job.error);
        }
    }

private:
    Pool() {
        // No job is cut into more than eight parts: more workers would only hold stacks.
        constexpr std::size_t kMostWorkers = 8;
        const std::size_t cores = platform::usableCores();
        const std::size_t workers = std::min(cores > 1 ? cores - 1 : 0, kMostWorkers);
        for (std::size_t i = 0; i < workers; ++i) {
            try {
                std::thread([this] { serve(); }).detach();
                ++m_workers;
            } catch (const std::system_error&) {
                break; // the callers take the parts that no worker takes
            }
        }
    }

    void serve() {
        const auto queued = [this] { return m_queued.load(std::memory_order_acquire) > 0; };
        for (;;) {
            if (const auto part = take()) {
                execute(*part, true);
            } else if (!awaitBriefly(queued)) {
                std::unique_lock lock(m_mutex);
                m_queuedPart.wait(lock, [this] { return !m_parts.empty(); });
            }
        }
    }

    // The first queued part, taken off the queue; nullopt when none is queued.
    std::optional<Part> take() {
        const std::lock_guard lock(m_mutex);
        if (m_parts.empty()) {
            return std::nullopt;
        }
        const Part part = m_parts.front();
        m_parts.pop_front();
        m_queued.store(m_parts.size(), std::memory_order_release);
        return part;
    }

    // Runs one part; a queued part's end is told to whoever waits for its job. Once left is
    // lowered the job may be gone: it is not touched after that.
    void execute(const Part& part, bool queued) {
        std::exception_ptr error;
        try {
            part.job->call(part.job->work, part.k);
        } catch (...) {
            error = std::current_exception();
        }
        if (!queued && !error) {
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            if (error && !part.job->error) {
                part.job->error = error;
            }
            if (queued) {
                part.job->left.fetch_sub(1, std::memory_order_acq_rel);
            }
        }
        if (queued) {
            m_finishedPart.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_queuedPart;   // workers wait here for parts
    std::condition_variable m_finishedPart; // callers wait here for their jobs' parts, or any part
    std::deque<Part> m_parts;
    std::atomic<std::size_t> m_queued{0}; // m_parts.size(), for a look without the lock
    std::size_t m_workers = 0;
};

} // namespace

void runParts(std::size_t n, void (*call)(const void* work, std::size_t k), const void* work) {
    if (n <= 1) {
        call(work, 0);
        return;
    }
    Pool::instance().run(n, call, work);
}

} // namespace convert::detail
