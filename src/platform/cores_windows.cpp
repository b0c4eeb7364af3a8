// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cores.h"

#include <windows.h>

#include <bit>
#include <thread>

namespace platform {

unsigned usableCores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    }
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? all : 1;
}

} // namespace platform
