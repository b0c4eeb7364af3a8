// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How Ortolan reads and writes its files. Each operation opens, finishes and closes the file
// before it returns. A failure's message is the system's own reason (in the user's language where
// the system has one), which the caller puts into its message; its reason() tells the kinds that
// callers act on apart.

#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The name of a file as the system takes it, from the core's text (UTF-16, as the user typed it
// or the settings file holds it). nullopt when the text has no such form (a lone surrogate) and so
// names no file.
std::optional<std::filesystem::path> pathFromText(std::u16string_view text);

// A path as the core's text, for the settings and for messages. Never fails: what the text cannot
// hold (bytes of a name that are not UTF-8) becomes U+FFFD.
std::u16string textFromPath(const std::filesystem::path& path);

// Reads a regular file completely into bytes, whose storage is reused. Failure reasons:
// no_such_file_or_directory when it is not there; is_a_directory or invalid_argument when the
// name is not a regular file; file_too_large beyond limit bytes (known before a byte is read).
// On failure bytes is empty.
Result<void> readWholeFile(const std::filesystem::path& file, std::string& bytes, std::size_t limit);

// A regular file open for reading from its start a piece at a time, for a caller that makes
// something smaller of it and need not hold it whole.
class FileReader {
public:
    // Opens the file, with the refusals of readWholeFile (a size beyond limit known before a byte
    // is read).
    static Result<FileReader> open(const std::filesystem::path& file, std::size_t limit);
    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&&) = delete;
    ~FileReader();

    // The size the file had when it was opened.
    std::uint64_t size() const { return m_size; }
    // Reads at most `most` bytes into at and gives how many, 0 at the end; file_too_large once the
    // file has grown beyond the limit since it was opened.
    Result<std::size_t> read(char* at, std::size_t most);
    // The same from the file's byte at offset, leaving where read() goes on untouched; threads may
    // call it at once, each at its own offset. file_too_large for bytes beyond the limit.
    Result<std::size_t> readAt(std::uint64_t offset, char* at, std::size_t most) const;

private:
    FileReader(std::intptr_t handle, std::uint64_t size, std::size_t limit)
        : m_handle(handle), m_size(size), m_limit(limit) {}
    // The system's read: how many bytes, 0 at the end, or a failure with the system's reason.
    Result<std::size_t> readSome(char* at, std::size_t most);
    Result<std::size_t> readSomeAt(std::uint64_t offset, char* at, std::size_t most) const;
    void close();

    std::intptr_t m_handle; // the system's file descriptor or handle; -1 when there is none
    std::uint64_t m_size;
    std::size_t m_limit;
    std::uint64_t m_read = 0;
};

// Replaces the file with the bytes so that a reader sees either the old or the new content, even
// across a crash or a full disk: on failure the old file stays as it was and nothing is left
// beside it. The new content is first written to a temporary file in the same folder, named
// "." + the file's name + "." + a unique part of letters and digits that this system's version
// makes (".Ortolan.ini.a1B2c3"), readable and writable by its owner only from its first byte, and
// then renamed over the file. Only a process killed
// during the write leaves that temporary file; removeLeftoverTemporaries takes it away.
// progress(n), when given, is called each time the first n bytes have reached the new file; it is
// called from the writing thread, in pieces small enough for a progress bar to move.
Result<void> replaceFile(const std::filesystem::path& file, std::string_view bytes,
                         const std::function<void(std::size_t written)>& progress = {});

// Removes the temporary files that replaceFile(file, ...) leaves when its process is killed
// during the write (they may hold a password): in file's folder, the names of the form above,
// when they are regular files of this user. Other names, other users' files, links and folders
// are left alone. A missing folder is not a failure; the failure names the first temporary file
// that could not be removed.
Result<void> removeLeftoverTemporaries(const std::filesystem::path& file);

// Creates the file empty, or empties it, readable and writable by its owner only. A link at the
// name is never written through: the call fails, or the link itself is replaced.
Result<void> createEmptyPrivateFile(const std::filesystem::path& file);

// Empties a regular file that holds anything; a missing file is left missing. A link at the name
// is never followed to empty the file it leads to.
Result<void> emptyFileIfNotEmpty(const std::filesystem::path& file);

} // namespace platform
