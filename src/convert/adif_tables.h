// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The ADIF band and mode tables, as data: which band a frequency lies in, and which mode a
// submode belongs to. The service files a QSO under its band, not its frequency, and names a QSO
// of a submode (FT4) by the submode or by its mode (MFSK), so both tables are needed to tell
// whether a reply's line speaks of a QSO that was sent.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace convert {

// A band of the ADIF band table, edges included, in millionths of a hertz so that every edge
// (54.000001 MHz) and every frequency the export can write with up to twelve decimals compares
// exactly, without the rounding of a binary fraction.
struct AdifBand {
    std::u16string_view name; // as ADIF writes it: "40m", "70cm"
    std::int64_t lowerMicroHz = 0;
    std::int64_t upperMicroHz = 0;
};

std::span<const AdifBand> adifBands();

// The band of a frequency written in MHz as the export writes it (an optional '+', digits, an
// optional fraction: "7.025", "144", ".475"); nullopt for text that is no such number and for a
// frequency in none of the bands (the gaps between them, 0, or beyond the last).
std::optional<std::u16string_view> bandOf(std::u16string_view freqMHz);

// The band's name as the table writes it, whatever the case of name ("40M" gives "40m"); nullopt
// when the table has no band of that name.
std::optional<std::u16string_view> bandNamed(std::u16string_view name);

// A submode of the ADIF mode table and the mode it belongs to.
struct AdifSubmode {
    std::u16string_view submode;
    std::u16string_view mode;
};

std::span<const AdifSubmode> adifSubmodes();

// The mode that submode belongs to, whatever the case of submode ("ft4" gives "MFSK"); nullopt
// when the table lists no such submode (also for a mode itself: "MFSK", "CW").
std::optional<std::u16string_view> modeOf(std::u16string_view submode);

// Whether two mode texts name the QSO's mode alike: the same text whatever its case, or one the
// submode and the other its mode (FT4 and MFSK). Two submodes of one mode (FT4 and JS8) differ.
bool sameMode(std::u16string_view a, std::u16string_view b);

// Whether two texts are equal when ASCII letters are compared without their case.
bool equalIgnoringCase(std::u16string_view a, std::u16string_view b);

} // namespace convert
