// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/on_threads.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace convert::detail {

namespace {

// The parts of one onThreads call.
struct Job {
    void (*call)(const void*, std::size_t);
    const void* work;
    std::size_t left; // parts not yet finished, under the pool's lock
    std::exception_ptr error;
};

struct Part {
    Job* job;
    std::size_t k;
};

// The worker threads, started at the first job and kept for the process's life: they wait on
// a condition variable between jobs and cost nothing then. The pool is never destroyed, so no
// worker can outlive what it waits on at exit.
class Pool {
public:
    static Pool& instance() {
        static Pool* const pool = new Pool(); // never deleted: see above
        return *pool;
    }

    void run(std::size_t n, void (*call)(const void*, std::size_t), const void* work) {
        Job job{call, work, n - 1, nullptr};
        {
            const std::lock_guard lock(m_mutex);
            for (std::size_t k = 1; k < n; ++k) {
                m_parts.push_back({&job, k});
            }
        }
        m_changed.notify_all();
        execute({&job, 0}, false);
        std::unique_lock lock(m_mutex);
        while (job.left > 0) {
            if (m_parts.empty()) {
                m_changed.wait(lock);
                continue;
            }
            const Part part = m_parts.front();
            m_parts.pop_front();
            lock.unlock();
            execute(part, true);
            lock.lock();
        }
        lock.unlock();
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
            } catch (const std::system_error&) {
                break; // the callers take the parts that no worker takes
            }
        }
    }

    void serve() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_parts.empty(); });
            const Part part = m_parts.front();
            m_parts.pop_front();
            lock.unlock();
            execute(part, true);
            lock.lock();
        }
    }

    // Runs one part; a queued part's end is told to whoever waits for its job.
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
                --part.job->left;
            }
        }
        if (queued) {
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed; // a part queued or finished
    std::deque<Part> m_parts;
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
