// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files.h"

#include "platform/io_loops.h"
#include "platform/memory.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

namespace platform {

// The same on both systems: the library converts the UTF-16 text to the system's form of names.
std::optional<std::filesystem::path> pathFromText(std::u16string_view text) {
    try {
        return std::filesystem::path(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Result<std::size_t> FileReader::read(char* at, std::size_t most) {
    auto got = readSome(at, most);
    if (got && (m_read += got.value()) > m_limit) {
        return Failure{systemReason(std::make_error_code(std::errc::file_too_large)), std::errc::file_too_large};
    }
    return got;
}

Result<std::size_t> FileReader::readAt(std::uint64_t offset, char* at, std::size_t most) const {
    auto got = readSomeAt(offset, at, most);
    if (got && offset + got.value() > m_limit) {
        return Failure{systemReason(std::make_error_code(std::errc::file_too_large)), std::errc::file_too_large};
    }
    return got;
}

FileReader::FileReader(FileReader&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_size(other.m_size), m_limit(other.m_limit), m_read(other.m_read) {}

FileReader::~FileReader() {
    if (m_handle != -1) {
        close();
    }
}

Result<void> readWholeFile(const std::filesystem::path& file, std::string& bytes, std::size_t limit) {
    bytes.clear();
    auto opened = FileReader::open(file, limit);
    if (!opened) {
        return opened.failure();
    }
    FileReader& reader = opened.value();
    // A file of megabytes (a grown log's sent record) goes into large pages: made before the read
    // writes the buffer's pages for the first time, and the read then finds the room it needs.
    const auto expected = static_cast<std::size_t>(std::min<std::uint64_t>(reader.size(), limit));
    bytes.reserve(expected + 1);
    preferLargePages(bytes.data(), bytes.capacity());
    std::optional<Failure> failed;
    const auto end = io_loops::readToEnd(bytes, limit, static_cast<std::size_t>(reader.size()),
                                         [&](char* at, std::size_t most) -> long long {
                                             auto got = reader.read(at, most);
                                             if (!got) {
                                                 failed = got.failure();
                                                 return -1;
                                             }
                                             return static_cast<long long>(got.value());
                                         });
    if (end != io_loops::End::complete) {
        bytes.clear();
        // The reader refuses a file beyond the limit before the loop sees it.
        return failed ? *failed : Failure{systemReason(std::make_error_code(std::errc::io_error)), std::errc::io_error};
    }
    return {};
}

} // namespace platform
