#pragma once

// Whole-file reading and replacing for the conversion, with the system's reason on failure.
// The implementation for this system is chosen by CMake (file_io_<system>.cpp).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace convert {

// Reads the whole file into bytes (reusing its storage); false with the system's error number in
// *errorCode.
bool readWholeFile(const std::filesystem::path& path, std::string& bytes, int* errorCode);

// Replaces path with bytes, readable and writable by the owner only from the first byte: a new
// file beside it is written fully and synced, then renamed over path, so no reader ever sees a
// partial file. progress(n) is called as the first n bytes reach the new file. On failure nothing
// is left behind, path is as it was, and *errorCode holds the system's error number.
bool replaceFileOwnerOnly(const std::filesystem::path& path, std::string_view bytes,
                          const std::function<void(std::size_t written)>& progress, int* errorCode);

} // namespace convert
