// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/font_faces.h"

#include <QHash>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

QString installedFace(const QString& family) {
    // Copperplate Gothic Light is an open face of wide capitals; DejaVu Sans is the nearest installed,
    // in its regular cut: its extra-light one fades to grey at the caption's seven or eight points.
    static const QHash<QString, QString> lookAlikes = {
        {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic")},
        {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")},
        {QStringLiteral("Copperplate Gothic Light"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("Garamond"), QStringLiteral("P052")},
    };
    return lookAlikes.value(family, family);
}

namespace {

bool isFontFile(std::string_view path) {
    static constexpr std::array<std::string_view, 7> kEndings = {".ttf", ".ttc", ".otf", ".otc", ".pfb", ".pfa", ".t1"};
    return std::any_of(kEndings.begin(), kEndings.end(), [path](std::string_view ending) {
        return path.size() >= ending.size() &&
               std::equal(ending.begin(), ending.end(), path.end() - static_cast<std::ptrdiff_t>(ending.size()),
                          [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    });
}

} // namespace

void releaseFacePages() {
    // FreeType maps each face's file whole and reads it in place. Reading a face in, and drawing
    // a few glyphs, touches far more of a large Japanese face than those glyphs: the system maps
    // the file in runs of pages around each one read, 2 MB or so for each IPA face. The pages are
    // the file's own, held in the system's file cache, so dropping them from this process loses
    // nothing: the next read maps them again.
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // The engine makes the list long (thousands of mappings): read whole, then scanned in place.
    std::string maps;
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
        maps.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // "start-end perms offset device inode path", one mapping a line; only the path holds a '/'.
    for (std::string_view rest = maps; !rest.empty();) {
        const std::size_t newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        const std::size_t slash = line.find('/');
        // Only the kind of mapping FreeType makes, private and read only: a private mapping
        // that is written holds the only copy of what was written, and the program maps no font
        // file for writing.
        const std::size_t space = line.find(' ');
        if (slash == std::string_view::npos || space == std::string_view::npos ||
            line.substr(space + 1, 5) != "r--p " || !isFontFile(line.substr(slash))) {
            continue;
        }
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        const char* const dash = std::find(line.data(), line.data() + space, '-');
        const auto first = std::from_chars(line.data(), dash, start, 16);
        const auto second = std::from_chars(dash + 1, line.data() + space, end, 16);
        if (first.ec == std::errc() && first.ptr == dash && second.ec == std::errc() &&
            second.ptr == line.data() + space && end > start) {
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
        }
    }
}

} // namespace ui
