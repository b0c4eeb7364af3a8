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

} // namespace platform
