// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cores.h"

#include <sched.h>

#include <thread>

namespace platform {

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int count = CPU_COUNT(&set); count > 0) {
            return static_cast<unsigned>(count);
        }
    }
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? all : 1;
}

} // namespace platform
