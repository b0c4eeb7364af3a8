// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The upload page: an HTML form whose hidden field carries the account and one ADIF record per
// QSO, posted to the service's import address.

#include "convert/log_table.h"
#include "convert/qso_fields.h"
#include "platform/result.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace convert {

using RecordWritten = std::function<void(std::int32_t intRec)>; // called after each record line

// Writes the whole page (heading and form start, account lines, one line per record of records,
// the button line) to strHtmFile; intRec counts the records from 1. Every record is formatted and
// checked before the file is touched, so a refused run leaves no page and an earlier page as it
// was; the page replaces an earlier one whole and is readable by its owner only. fields keeps the
// values of the last record written. The failure's message says why and that no page was made.
platform::Result<void> writeUploadPage(std::span<const LogRec> records, QsoFields& fields, const std::u16string& strUsr,
                                       const std::u16string& strPwd, const std::u16string& strHtmFile,
                                       std::string_view uploadAddress, const RecordWritten& onRecord);

} // namespace convert
