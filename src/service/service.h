// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The QSL service that Ortolan uploads to: its name and address, which the page, the windows
// and the reply reader all use.

#include <string_view>

namespace service {

inline constexpr std::u16string_view kServiceName = u"eQSL";
// https, because the form carries the account's password.
inline constexpr std::string_view kUploadAddress = "https://www.eqsl.cc/qslcard/importADIF.cfm";

} // namespace service
