// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/upload_run.h"

#include "convert/on_threads.h"
#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace convert {

namespace {

std::u16string wide(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// The key alone, into key (its storage reused); false when the record makes none.
bool keyOf(const LogRec& rec, QsoFields& fields, QsoKey& key) {
    return fields.keyValues(rec) &&
           makeKey(key, fields.adifCall, fields.adifDate, fields.adifTime, fields.adifFreq, fields.adifMode);
}

// The key's text alone, written into texts from at on; gives its end, or npos when the record
// makes none.
std::size_t writeKeyTextOf(const LogRec& rec, QsoFields& fields, std::string& texts, std::size_t at) {
    return fields.keyValues(rec) ? writeKeyText(texts, at, fields.adifCall, fields.adifDate, fields.adifTime,
                                                fields.adifFreq, fields.adifMode)
                                 : std::string::npos;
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

namespace {

// What a QSO whose status the batch's lookup gave does in the plan. Only an earlier refusal needs
// the values the QSO would be sent with.
void planQso(const LogRec& rec, std::int32_t number, SentRecord::Status status, QsoFields& fields,
             const SentRecord& record, RunPlan& plan) {
    if (status == SentRecord::Status::RefusedAsSent || status == SentRecord::Status::RefusedChanged) {
        const auto sent = sentQsoOf(rec, fields);
        status = sent ? record.status(sent->key, sent->values) : SentRecord::Status::RefusedChanged;
        if (status == SentRecord::Status::RefusedAsSent) {
            if (auto entry = record.find(sent->key)) {
                plan.refused.push_back(std::move(*entry));
            }
        }
    }
    switch (status) {
    case SentRecord::Status::Held:
        ++plan.held;
        break;
    case SentRecord::Status::RefusedAsSent:
        ++plan.refusedLeftOut;
        break;
    case SentRecord::Status::New:
    case SentRecord::Status::RefusedChanged:
        plan.toSend.push_back(number);
        break;
    }
}

// Plans a slice of the export into plan: records[0] is the record number offset + 1.
void planSlice(std::span<const LogRec> records, std::size_t offset, QsoFields& fields, const SentRecord& record,
               RunPlan& plan) {
    // A grown log is keyed QSO by QSO, and most of its QSOs are held: the keys' texts of a batch of
    // QSOs are made first, one after another in one text, and looked up together, so that the
    // record's memory is read ahead. The text's room is made once for the whole slice.
    constexpr std::size_t kBatch = 256;
    std::string texts(kBatch * 64, '\0');      // grown by the keys where they need more
    std::array<std::uint32_t, kBatch> ends;    // of each key in texts, of the records that make one
    std::array<bool, kBatch> keyed;            // by record of the batch
    std::array<std::string_view, kBatch> keys; // of the records that make one
    std::array<SentRecord::Status, kBatch> statuses;
    std::int64_t held = 0;
    for (std::size_t first = 0; first < records.size(); first += kBatch) {
        const std::size_t count = std::min(kBatch, records.size() - first);
        std::size_t made = 0;
        std::size_t used = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t end = writeKeyTextOf(records[first + i], fields, texts, used);
            keyed[i] = end != std::string::npos;
            used = keyed[i] ? end : used;
            ends[made] = static_cast<std::uint32_t>(used);
            made += keyed[i];
        }
        for (std::size_t k = 0, start = 0; k < made; start = ends[k++]) {
            keys[k] = std::string_view(texts).substr(start, ends[k] - start);
        }
        record.statusesOf(std::span(keys).first(made), statuses);
        for (std::size_t i = 0, k = 0; i < count; ++i) {
            const auto number = static_cast<std::int32_t>(offset + first + i + 1);
            // A record that makes no key goes, and its page refuses it, naming it. Most QSOs of a
            // grown log are held, and are only counted.
            const SentRecord::Status status = keyed[i] ? statuses[k++] : SentRecord::Status::New;
            if (status == SentRecord::Status::Held) {
                ++held;
            } else {
                planQso(records[first + i], number, status, fields, record, plan);
            }
        }
    }
    plan.held += held;
}

} // namespace

RunPlan planRun(std::span<const LogRec> records, QsoFields& fields, const SentRecord& record) {
    // A grown log is keyed on a few threads, each a slice of the export at a time with fields of
    // its own (the record is only read); the slices' plans are joined in the export's order. A
    // slice's keying waits on the record's memory, and the export's read or the page's engine may
    // hold a core meanwhile: three slices a core keep every thread busy to the end. A log of two
    // pages or fewer is keyed here alone: a thread would cost more than it saves.
    constexpr std::size_t kSliceQsos = 2500;
    constexpr std::size_t kMostSlices = 32;
    constexpr std::size_t kSlicesPerCore = 3;
    const std::size_t slices = partsFor(records.size(), kSliceQsos, kMostSlices, kSlicesPerCore);
    const std::size_t sliceQsos = (records.size() + slices - 1) / slices;
    std::vector<RunPlan> plans(slices);
    onThreads(slices, [&](std::size_t k) {
        const std::size_t first = std::min(k * sliceQsos, records.size());
        const auto slice = records.subspan(first, std::min(sliceQsos, records.size() - first));
        if (k == 0) {
            planSlice(slice, first, fields, record, plans[k]);
        } else {
            QsoFields own;
            planSlice(slice, first, own, record, plans[k]);
        }
    });
    RunPlan plan = std::move(plans[0]);
    for (std::size_t k = 1; k < slices; ++k) {
        plan.toSend.insert(plan.toSend.end(), plans[k].toSend.begin(), plans[k].toSend.end());
        plan.held += plans[k].held;
        plan.refusedLeftOut += plans[k].refusedLeftOut;
        std::ranges::move(plans[k].refused, std::back_inserter(plan.refused));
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
