// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Memory the program has freed stays with the process until the allocator sees a reason to give it
// back; after a burst of work that will not come again soon, the program can ask for it at once.

namespace platform {

// Gives the system back what the process's heaps hold free: whole free pages stop counting
// towards the process's resident memory. What is still in use stays where it is, so this is safe
// at any time; it costs a walk over the heaps, so call it after a burst of work, not in one.
void returnFreedMemory();

} // namespace platform
