// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small helpers for the Linux implementations in this folder: an owned file descriptor and
// whole reads and writes that survive interrupted and partial system calls.

#include "platform/io_loops.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>

namespace platform::linux_io {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Hands the descriptor over to the caller, who closes it.
    int release() { return std::exchange(m_fd, -1); }
    // Closes now and reports the result: close is where some file systems report a failed write.
    bool close() {
        int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// The system call's result once no signal interrupted it.
template <typename Call> ssize_t uninterrupted(Call call) {
    ssize_t n;
    do {
        n = call();
    } while (n < 0 && errno == EINTR);
    return n;
}

// Writes every byte, also after a partial or interrupted write; errno holds the reason on failure.
inline bool writeAll(int fd, const void* data, std::size_t size) {
    const auto end = io_loops::writeAll(static_cast<const char*>(data), size, [fd](const char* at, std::size_t most) {
        return uninterrupted([&] { return ::write(fd, at, most); });
    });
    if (end == io_loops::End::noRoom) {
        errno = ENOSPC;
    }
    return end == io_loops::End::complete;
}

// Reads to the end into out, reusing its storage (see io_loops::readToEnd); false with errno set
// on an error, EFBIG when the file holds more than limit.
inline bool readAll(int fd, std::string& out, std::size_t limit, std::size_t expected = 0) {
    const auto end = io_loops::readToEnd(out, limit, expected, [fd](char* at, std::size_t most) {
        return uninterrupted([&] { return ::read(fd, at, most); });
    });
    if (end == io_loops::End::tooLarge) {
        errno = EFBIG;
    }
    return end == io_loops::End::complete;
}

// Makes a rename or link in the folder durable. Errors are not reported: by then the new name is
// in place and is what every reader sees.
inline void syncFolder(const std::filesystem::path& folder) {
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
}

} // namespace platform::linux_io
