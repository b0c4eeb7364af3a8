// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the service takes from a log, and in what form: the fields of an upload record and their
// order, how much of a QSL message it keeps, the account's tags and the text an upload opens with.
// The formatters and the page follow these; nothing else of them is written anywhere else.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace convert::service_profile {

// The fields of an upload record in the order the record is written. SUBMODE is written only for
// a log mode that the ADIF mode table lists as a submode: the service files FT4 under MFSK.
enum Field : std::size_t { kCall, kFreq, kQsoDate, kMode, kSubmode, kTimeOn, kRstSent, kQslMsg, kFieldCount };
inline constexpr std::array<std::string_view, kFieldCount> kFieldNames{"CALL",    "FREQ",    "QSO_DATE", "MODE",
                                                                       "SUBMODE", "TIME_ON", "RST_SENT", "QSLMSG"};

// The account, written once before the records.
inline constexpr std::string_view kUserTag = "EQSL_USER";
inline constexpr std::string_view kPasswordTag = "EQSL_PSWD";
inline constexpr std::string_view kUploadStart = "upload <ADIF_VER:4>1.00";

// The service keeps the first 54 characters of a QSL message.
inline constexpr std::size_t kQslMessageLength = 54;
// A QSL message reaches the service with each ASCII quotation mark as this full-width one.
inline constexpr char16_t kMessageQuotationMark = u'\uFF02';

// uploadedMessage past its fast path, out of line.
std::u16string_view cutAndReplaced(std::u16string_view written, std::u16string& storage, bool mayHoldQuotationMark);

// The message as the service takes it from what the log holds: its first kQslMessageLength
// characters (a surrogate pair is one character and is never cut), each quotation mark replaced.
// Gives written itself where that changes nothing, else the message made in storage. A caller that
// already knows written holds no quotation mark says so, and the message is not looked through.
// Fast path, inline so that a record's formatting makes no call for it: such a message that is
// short enough, as most are, goes as written.
inline std::u16string_view uploadedMessage(std::u16string_view written, std::u16string& storage,
                                           bool mayHoldQuotationMark = true) {
    if (written.size() <= kQslMessageLength && !mayHoldQuotationMark) {
        return written;
    }
    return cutAndReplaced(written, storage, mayHoldQuotationMark);
}

} // namespace convert::service_profile
