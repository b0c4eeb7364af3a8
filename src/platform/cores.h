// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How much work the program can do at once: the long jobs of a grown log are cut into as many
// parts as the process can run side by side.

namespace platform {

// The processors this process may run on (its affinity, which a user or a container may have
// narrowed), at least 1; the machine's count where the system does not say.
unsigned usableCores();

} // namespace platform
