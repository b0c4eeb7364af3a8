// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Memory the program has freed stays with the process until the allocator sees a reason to give it
// back; after a burst of work that will not come again soon, the program can ask for it at once.
// A buffer of megabytes written once from end to end can ask for large pages.

#include <cstddef>

namespace platform {

// Gives the system back what the process's heaps hold free: whole free pages stop counting
// towards the process's resident memory. What is still in use stays where it is, so this is safe
// at any time; it costs a walk over the heaps, so call it after a burst of work, not in one.
void returnFreedMemory();

// Asks the system to back the whole large pages (2 MiB on x86-64) that [data, data + bytes) holds
// with one page each rather than 512 small ones. A grown log's table is some 16 MB written once
// through in a click: each small page is a fault of its own, the system's work on every one of them
// a tenth of the read's. The edges, and a range too short to hold a large page, keep small pages;
// a system without them (or with them turned off) changes nothing. Call it before the range is
// first written; what it holds is not changed.
void preferLargePages(void* data, std::size_t bytes);

} // namespace platform
