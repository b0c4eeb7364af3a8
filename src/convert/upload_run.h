// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One run of Execute against the sent record: which QSOs of the export go, in pages of at most
// kPageQsos, and what the reply to a page teaches the record.

#include "convert/log_table.h"
#include "convert/qso_fields.h"
#include "convert/sent_record.h"
#include "reply/reply_reader.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace convert {

// The most QSOs one page sends: the service takes a post of this size in about two minutes.
inline constexpr std::size_t kPageQsos = 2000;

struct RunPlan {
    std::vector<std::int32_t> toSend; // record numbers (from 1), in the export's order
    std::int64_t held = 0;            // the service holds them: left out
    std::int64_t refusedLeftOut = 0;  // refused before with the very values they would be sent with
    std::vector<SentEntry> refused;   // their entries in the record, for the user to see
};

// The QSO as its page would send it: its key and its values. nullopt when the record cannot be
// formatted (its page refuses it then, naming it) or its date and time make no key.
std::optional<SentQso> sentQsoOf(const LogRec& rec, QsoFields& fields);

// Decides for every record of the export whether it goes. Only the values of the key decide
// whether a QSO is held, so a held QSO is never refused for another of its values; a QSO that
// goes is formatted again, and refused as ever, when its page is written. A long export is planned
// on a few threads, fields serving this one: record is only read, and must not change meanwhile.
RunPlan planRun(std::span<const LogRec> records, QsoFields& fields, const SentRecord& record);

// The QSOs of one page, as learnFromReply wants them; records that make no key are left out (a
// page with them is never written).
std::vector<SentQso> pageQsos(std::span<const LogRec> records, std::span<const std::int32_t> numbers,
                              QsoFields& fields);

// Records every QSO whose UTC date lies before beforeDate (YYYYMMDD) as already at the service,
// without sending it: for a user whose log went up by other means. Gives how many were recorded.
std::int64_t markHeldBefore(std::span<const LogRec> records, QsoFields& fields, SentRecord& record,
                            std::u16string_view beforeDate, std::u16string_view recorded);

// The pages of a run: consecutive slices of toSend of at most kPageQsos each.
std::vector<std::span<const std::int32_t>> pagesOf(std::span<const std::int32_t> toSend);

// What an upload window's outcome for one page says, for learnFromReply; nullopt when no reply was
// read (never posted, no answer, a failed load): then nothing of the page can be learnt.
std::optional<ReplyFacts> replyFacts(const reply::UploadOutcome& outcome);

// The day a reply was taken in, YYYYMMDD in UTC.
std::u16string recordedDay(std::chrono::system_clock::time_point now);

} // namespace convert
