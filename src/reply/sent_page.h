// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What an upload page sent: the account and each QSO as the service receives it, read back from
// the page file itself. The reply names QSOs only by call sign, UTC date, band and mode, and may
// echo the password in any form; with the page's own values both can be told exactly, and any
// upload window (whatever posts the page) can read them from the file it was given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reply {

// One QSO of the page, its values as the page sends them.
struct SentQso {
    std::u16string call;
    std::u16string date; // QSO_DATE, YYYYMMDD, UTC
    std::u16string time; // TIME_ON, HHMM, UTC
    std::u16string freq; // FREQ, MHz
    std::u16string band; // the band of freq as the service names it ("20M", "70CM"); empty for none
    std::u16string mode;

    bool operator==(const SentQso&) const = default;
};

struct SentPage {
    std::u16string user;
    std::u16string password;
    std::vector<SentQso> qsos;
};

// Reads the upload page's bytes (Windows-31J HTML whose hidden field ADIFData carries the ADIF
// text); nullopt when the bytes hold no such field. Fields it does not use are skipped, and a
// value that is not Windows-31J is read as empty.
std::optional<SentPage> readSentPage(std::string_view pageBytes);

// The band that a frequency in MHz ("14.070", "7", "430.5") lies in, named in upper case as the
// service writes it ("20M", "70CM"); empty for a text that is no frequency or lies in no band.
std::u16string bandOf(std::u16string_view freqMHz);

} // namespace reply
