// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory.h"

#include <windows.h>

#include <malloc.h>

namespace platform {

void returnFreedMemory() {
    // The C runtime's heap, then the process heap it and the system's libraries allocate from.
    ::_heapmin();
    ::HeapCompact(::GetProcessHeap(), 0);
}

void preferLargePages(void*, std::size_t) {
    // Large pages on Windows are locked in memory and need a privilege that a user's program does
    // not hold: the buffer keeps the system's usual pages.
}

} // namespace platform
