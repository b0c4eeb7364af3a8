#include "convert/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace convert {
namespace {

// Big enough that a page of 2000 QSOs takes a handful of writes, small enough that the progress
// bar still moves while they run.
constexpr std::size_t kWriteChunk = 64 * 1024;

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }
    // Closes now and reports the result: a failed close can be the first news of a lost write.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            errno = ENOSPC; // a write that takes nothing and names no reason: the device is full
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool readWholeFile(const std::filesystem::path& path, std::string& bytes, int* errorCode) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        *errorCode = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        *errorCode = errno;
        return false;
    }
    bytes.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            bytes.resize(bytes.size() + 4096); // the file may have grown since fstat
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            *errorCode = errno;
            return false;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return true;
}

bool replaceFileOwnerOnly(const std::filesystem::path& path, std::string_view bytes,
                          const std::function<void(std::size_t written)>& progress, int* errorCode) {
    // mkostemp creates the file with O_CREAT | O_EXCL and mode 0600.
    std::string temp = path.native() + ".XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        *errorCode = errno;
        return false;
    }
    auto fail = [&] {
        *errorCode = errno;
        ::unlink(temp.c_str());
        return false;
    };
    // A umask cannot widen the mode, but an inherited ACL default could; make it owner-only.
    if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) {
        return fail();
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::size_t n = std::min(kWriteChunk, bytes.size() - written);
        if (!writeAll(fd.get(), bytes.data() + written, n)) {
            return fail();
        }
        written += n;
        if (progress) {
            progress(written);
        }
    }
    if (::fsync(fd.get()) != 0 || !fd.close()) {
        return fail();
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return fail();
    }
    return true;
}

} // namespace convert
