// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// While Ortolan runs its memory holds the service password in the clear, so a crash must not
// write that memory to a core dump, and other programs of the same user must not read it.

#include "platform/result.h"

namespace platform {

// For the rest of the process: no core dump is written whatever the limits were (the limit is
// set to zero and cannot be raised again), and the process is not one that debuggers or other
// processes of the user may attach to or read. The processes it starts afterwards (the web
// engine's helpers, which hold the page) keep the zero limit, and on Linux a core of theirs holds
// none of their memory, also where the system hands cores to a handler of its own. Call once,
// first thing at start, before the engine. Failure: the system refused; the message gives its
// reason.
Result<void> disableCoreDumps();

} // namespace platform
