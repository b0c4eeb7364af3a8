// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core_dump.h"

#include "platform/fd_linux.h"
#include "platform/text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace platform {

namespace {

Failure lastFailure() {
    const auto reason = static_cast<std::errc>(errno);
    return Failure{systemReason(std::make_error_code(reason)), reason};
}

} // namespace

Result<void> disableCoreDumps() {
    // Both, as password managers do: "not dumpable" also covers a core handler that ignores the
    // limit, and ptrace. The engine's helper processes hold the page too, but a program that is
    // started is dumpable again however its parent was, and the limit they inherit stops a core
    // file, not a handler that the system pipes the core to (it takes the core whatever the limit).
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0 || ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        return lastFailure();
    }
    // What a core holds of the memory is kept through fork and exec alike: none of it, so even a
    // handler that takes a helper's core gets no byte of the page or the password.
    linux_io::Fd filter(::open("/proc/self/coredump_filter", O_WRONLY | O_CLOEXEC));
    if (filter.get() < 0 || !linux_io::writeAll(filter.get(), "0", 1) || !filter.close()) {
        return lastFailure();
    }
    return {};
}

} // namespace platform
