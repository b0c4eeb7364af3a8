// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/upload_run.h"

#include "platform/codepage.h"

#include <algorithm>

namespace convert {

namespace {

std::u16string wide(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// The key alone, into key (its storage reused): the steps of formatRecord that make the call
// sign, frequency, date, time and mode, whatever the report and the message hold. false when they
// make none.
bool keyOf(const LogRec& rec, QsoFields& fields, QsoKey& key) {
    fields.loadKey(rec); // neither the report nor the message keeps a key from being made
    if (!fields.call_chk().ok() || !fields.freq_chk().ok() || !fields.date_chk().ok() || !fields.time_chk().ok() ||
        !fields.mode_chk().ok()) {
        return false;
    }
    return makeKey(key, fields.adifCall, fields.adifDate, fields.adifTime, fields.adifFreq, fields.adifMode);
}

} // namespace

std::optional<SentQso> sentQsoOf(const LogRec& rec, QsoFields& fields) {
    const auto formatted = fields.formatRecord(rec, 0);
    if (!formatted) {
        return std::nullopt;
    }
    auto key = makeKey(fields.adifCall, fields.adifDate, fields.adifTime, fields.adifFreq, fields.adifMode);
    if (!key) {
        return std::nullopt;
    }
    SentQso qso{std::move(*key), {}};
    qso.values.reserve(formatted.value()->size());
    for (const AdifField& field : *formatted.value()) {
        if (field.name.empty()) {
            continue; // a field this QSO does not send
        }
        // The values as the service receives them; every one was encoded from text, so it decodes.
        qso.values.push_back({wide(field.name), platform::decodeWindows31J(field.value).value_or(std::u16string())});
    }
    return qso;
}

RunPlan planRun(std::span<const LogRec> records, QsoFields& fields, const SentRecord& record) {
    RunPlan plan;
    // Made once for the whole log: a grown log is keyed QSO by QSO, and most of its QSOs are held.
    QsoKey key;
    std::string keyBytes;
    const SentValues noValues;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto number = static_cast<std::int32_t>(i + 1);
        if (!keyOf(records[i], fields, key)) {
            plan.toSend.push_back(number); // and its page refuses it, naming it
            continue;
        }
        // Most QSOs of a grown log are held: their values are only made for an earlier refusal.
        auto status = record.status(key, noValues, keyBytes);
        if (status == SentRecord::Status::RefusedAsSent || status == SentRecord::Status::RefusedChanged) {
            const auto sent = sentQsoOf(records[i], fields);
            status = sent ? record.status(sent->key, sent->values) : SentRecord::Status::RefusedChanged;
        }
        switch (status) {
        case SentRecord::Status::Held:
            ++plan.held;
            break;
        case SentRecord::Status::RefusedAsSent:
            ++plan.refusedLeftOut;
            if (auto entry = record.find(key)) {
                plan.refused.push_back(std::move(*entry));
            }
            break;
        case SentRecord::Status::New:
        case SentRecord::Status::RefusedChanged:
            plan.toSend.push_back(number);
            break;
        }
    }
    return plan;
}

std::vector<SentQso> pageQsos(std::span<const LogRec> records, std::span<const std::int32_t> numbers,
                              QsoFields& fields) {
    std::vector<SentQso> qsos;
    qsos.reserve(numbers.size());
    for (const std::int32_t number : numbers) {
        if (auto qso = sentQsoOf(records[static_cast<std::size_t>(number - 1)], fields)) {
            qsos.push_back(std::move(*qso));
        }
    }
    return qsos;
}

std::int64_t markHeldBefore(std::span<const LogRec> records, QsoFields& fields, SentRecord& record,
                            std::u16string_view beforeDate, std::u16string_view recorded) {
    std::int64_t marked = 0;
    QsoKey key;
    for (const LogRec& rec : records) {
        if (!keyOf(rec, fields, key) || key.date >= beforeDate || record.status(key, {}) == SentRecord::Status::Held) {
            continue;
        }
        if (record.put({key, std::u16string(recorded), HeldAs::AlreadyThere})) {
            ++marked;
        }
    }
    return marked;
}

std::vector<std::span<const std::int32_t>> pagesOf(std::span<const std::int32_t> toSend) {
    std::vector<std::span<const std::int32_t>> pages;
    for (std::size_t first = 0; first < toSend.size(); first += kPageQsos) {
        pages.push_back(toSend.subspan(first, std::min(kPageQsos, toSend.size() - first)));
    }
    return pages;
}

std::optional<ReplyFacts> replyFacts(const reply::UploadOutcome& outcome) {
    if (outcome.kind != reply::UploadOutcome::Kind::Answered) {
        return std::nullopt;
    }
    const reply::ReplySummary& summary = outcome.summary;
    ReplyFacts facts;
    facts.fromService = summary.page == reply::PageKind::Reply;
    facts.error = summary.errors > 0;
    facts.hasResult = summary.hasResult;
    facts.added = summary.added;
    facts.received = summary.received;
    for (const reply::ReplyLine& line : summary.lines) {
        if (line.kind != reply::LineKind::Duplicate && line.kind != reply::LineKind::Refused) {
            continue;
        }
        ReplyQso qso{line.call, line.date, line.band, line.mode, {}};
        if (line.kind == reply::LineKind::Duplicate) {
            facts.duplicates.push_back(std::move(qso));
        } else {
            // The service's own words, "Bad Mode: FT2", as the line gave them.
            qso.reason = line.field.empty() ? line.text : u"Bad " + line.field + u": " + line.value;
            facts.refusals.push_back(std::move(qso));
        }
    }
    return facts;
}

std::u16string recordedDay(std::chrono::system_clock::time_point now) {
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(now)};
    const auto digits = [](unsigned value, int width) {
        std::u16string text(static_cast<std::size_t>(width), u'0');
        for (int i = width - 1; i >= 0; --i, value /= 10) {
            text[static_cast<std::size_t>(i)] = static_cast<char16_t>(u'0' + value % 10);
        }
        return text;
    };
    return digits(static_cast<unsigned>(static_cast<int>(day.year())), 4) +
           digits(static_cast<unsigned>(day.month()), 2) + digits(static_cast<unsigned>(day.day()), 2);
}

} // namespace convert
