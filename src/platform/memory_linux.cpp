// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory.h"

#include <malloc.h>

namespace platform {

void returnFreedMemory() {
    // Every arena, not only the top of the main heap: free pages inside a heap go back as well.
    ::malloc_trim(0);
}

} // namespace platform
