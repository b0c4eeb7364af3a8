// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/font_faces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPages = 64;

// How many pages of [start, start + bytes) this process has mapped in (the present bit of each
// page's entry in /proc/self/pagemap).
std::size_t presentPages(const char* start, std::size_t bytes) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    std::size_t present = 0;
    for (std::size_t offset = 0; fd >= 0 && offset < bytes; offset += static_cast<std::size_t>(page)) {
        std::uint64_t entry = 0;
        const auto index = (reinterpret_cast<std::uintptr_t>(start) + offset) / static_cast<std::uintptr_t>(page);
        if (::pread(fd, &entry, sizeof entry, static_cast<off_t>(index * sizeof entry)) == sizeof entry &&
            (entry >> 63) != 0) {
            ++present;
        }
    }
    if (fd >= 0) ::close(fd);
    return present;
}

struct Mapped {
    char* start = nullptr;
    std::size_t bytes = 0;
};

class FontFacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ortolan-faces-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        for (const Mapped& m : m_mapped)
            ::munmap(m.start, m.bytes);
        fs::remove_all(m_dir);
    }

    // A file of kPages pages, each filled with its number, mapped private with prot and read through.
    Mapped map(const std::string& name, int prot) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::string bytes;
        for (std::size_t i = 0; i < kPages; ++i)
            bytes.append(page, static_cast<char>('a' + i % 26));
        const std::string path = (m_dir / name).string();
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        void* start = ::mmap(nullptr, bytes.size(), prot, MAP_PRIVATE, fd, 0);
        ::close(fd);
        EXPECT_NE(start, MAP_FAILED);
        const Mapped m{static_cast<char*>(start), bytes.size()};
        m_mapped.push_back(m);
        for (std::size_t i = 0; i < kPages; ++i)
            EXPECT_EQ(m.start[i * page], static_cast<char>('a' + i % 26));
        EXPECT_EQ(presentPages(m.start, m.bytes), kPages);
        return m;
    }

    fs::path m_dir;
    std::vector<Mapped> m_mapped;
};

TEST_F(FontFacesTest, ReadOnlyFontMappingsLetGoOfTheirPagesAndReadTheSameAfterwards) {
    // A path with a space: the maps file names it after the fields, space and all.
    const Mapped face = map("IPA Face.TTF", PROT_READ);
    const Mapped other = map("face.t1", PROT_READ);

    ui::releaseFacePages();

    EXPECT_EQ(presentPages(face.start, face.bytes), 0U);
    EXPECT_EQ(presentPages(other.start, other.bytes), 0U);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (std::size_t i = 0; i < kPages; ++i) {
        EXPECT_EQ(face.start[i * page + 7], static_cast<char>('a' + i % 26)) << "page " << i;
    }
}

TEST_F(FontFacesTest, OtherFilesAndWritableMappingsKeepTheirPages) {
    const Mapped notAFace = map("face.ttf.txt", PROT_READ);
    // A private mapping that was written holds the only copy of what was written.
    const Mapped written = map("written.ttf", PROT_READ | PROT_WRITE);
    written.start[0] = 'W';

    ui::releaseFacePages();

    EXPECT_EQ(presentPages(notAFace.start, notAFace.bytes), kPages);
    EXPECT_EQ(presentPages(written.start, written.bytes), kPages);
    EXPECT_EQ(written.start[0], 'W');
}

} // namespace
