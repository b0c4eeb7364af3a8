// SPDX-License-Identifier: GPL-3.0-or-later
// The sent record of a log of some years (100,000 QSOs): its load and save as a run does them, the
// parts of each without the disk, and the lookup of a whole log's QSOs in it.

#include "convert/sent_record.h"
#include "platform/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace convert;

constexpr int kQsos = 100000;

// The values the page sends for QSO n of the log.
struct LogQso {
    std::u16string call, date, time, freq, mode;
    SentValues values;
};

LogQso logQso(int n) {
    static const char16_t* const kFreqs[] = {u"7.025", u"14.074", u"21.074", u"144.2", u"430.1", u"1296.2"};
    static const char16_t* const kModes[] = {u"CW", u"FT8", u"SSB", u"FT4", u"FM"};
    const std::u16string digits = platform::decimalText(1000000 + n).substr(1);
    LogQso q;
    q.call = u"JA" + std::u16string(1, static_cast<char16_t>(u'1' + n % 9)) + digits.substr(0, 3) + u"X";
    q.date = u"20" + std::u16string(1, static_cast<char16_t>(u'1' + n % 5)) + u"40" +
             std::u16string(1, static_cast<char16_t>(u'1' + n % 9)) + u"1" +
             std::u16string(1, static_cast<char16_t>(u'0' + n % 10));
    q.time = digits.substr(2, 4);
    q.freq = kFreqs[n % 6];
    q.mode = kModes[n % 5];
    q.values = {{u"CALL", q.call},
                {u"FREQ", q.freq},
                {u"QSO_DATE", q.date},
                {u"MODE", q.mode},
                {u"TIME_ON", q.time},
                {u"RST_SENT", u"599"},
                {u"QSLMSG", u"TNX FB QSO, 73! ありがとうございました"}};
    return q;
}

QsoKey keyOf(const LogQso& q) {
    return *makeKey(q.call, q.date, q.time, q.freq, q.mode);
}

// The record of the first held QSOs of the log: most added, some already there, one in a hundred
// refused with what was sent.
SentRecord recordOf(int held) {
    SentRecord record;
    for (int n = 0; n < held; ++n) {
        const LogQso q = logQso(n);
        const bool put = n % 100 == 0
                             ? record.put({keyOf(q), u"20261220", HeldAs::Refused, u"Bad Mode: " + q.mode, q.values})
                             : record.put({keyOf(q), u"20261220", n % 10 == 0 ? HeldAs::AlreadyThere : HeldAs::Added});
        if (!put) {
            std::abort();
        }
    }
    return record;
}

// A folder of its own in the system's temporary folder: the settings folder is on a disk too.
struct Folder {
    fs::path dir;
    Folder() {
        std::random_device random;
        do {
            dir = fs::temp_directory_path() / ("sent_record_bench." + std::to_string(random()));
        } while (!fs::create_directory(dir));
    }
    ~Folder() { fs::remove_all(dir); }
    fs::path file() const { return *sentRecordPath(dir, u"JA1ZZZ"); }
};

void BM_SentRecordLoad(benchmark::State& state) {
    const Folder folder;
    if (!saveSentRecord(folder.file(), recordOf(kQsos))) {
        state.SkipWithError("save refused");
        return;
    }
    const auto now = std::chrono::system_clock::now();
    for (auto _ : state) {
        auto loaded = loadSentRecord(folder.file(), now);
        if (!loaded || loaded->record.size() != kQsos) {
            state.SkipWithError("load refused");
            break;
        }
        benchmark::DoNotOptimize(loaded->record.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kQsos);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(folder.file())));
}
// The load checks a long record in parts on a few threads: its CPU time is the whole process's.
BENCHMARK(BM_SentRecordLoad)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Written, flushed to the disk and renamed over the old file, as every save does.
void BM_SentRecordSave(benchmark::State& state) {
    const Folder folder;
    const SentRecord record = recordOf(kQsos);
    for (auto _ : state) {
        if (!saveSentRecord(folder.file(), record)) {
            state.SkipWithError("save refused");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kQsos);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(folder.file())));
}
BENCHMARK(BM_SentRecordSave)->Unit(benchmark::kMillisecond);

// The load's and the save's own work, without the disk.
void BM_SentRecordFromText(benchmark::State& state) {
    const std::string text = recordOf(kQsos).text();
    for (auto _ : state) {
        auto record = SentRecord::fromText(text);
        benchmark::DoNotOptimize(record.ok());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kQsos);
}
BENCHMARK(BM_SentRecordFromText)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_SentRecordText(benchmark::State& state) {
    const SentRecord record = recordOf(kQsos);
    for (auto _ : state) {
        benchmark::DoNotOptimize(record.text().size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kQsos);
}
BENCHMARK(BM_SentRecordText)->Unit(benchmark::kMillisecond);

// A log of 100,000 QSOs, 99,000 of them in the record: each keyed and looked up, as a run does
// before it writes a page of the rest: the keys' texts made from the values a batch at a time,
// looked up together, and a refused one's values compared.
void BM_SentRecordLookup(benchmark::State& state) {
    const SentRecord record = recordOf(kQsos - 1000);
    std::vector<LogQso> log;
    log.reserve(kQsos);
    for (int n = 0; n < kQsos; ++n) {
        log.push_back(logQso(n));
    }
    constexpr std::size_t kBatch = 256;
    std::string texts;
    std::vector<std::size_t> ends;
    std::vector<std::string_view> keys;
    std::vector<SentRecord::Status> statuses(kBatch);
    for (auto _ : state) {
        int toSend = 0;
        for (std::size_t first = 0; first < log.size(); first += kBatch) {
            const std::size_t count = std::min(kBatch, log.size() - first);
            ends.clear();
            std::size_t used = 0;
            for (std::size_t i = first; i < first + count; ++i) {
                const LogQso& q = log[i];
                used = writeKeyText(texts, used, q.call, q.date, q.time, q.freq, q.mode);
                ends.push_back(used);
            }
            keys.clear();
            for (std::size_t i = 0, start = 0; i < count; start = ends[i++]) {
                keys.push_back(std::string_view(texts).substr(start, ends[i] - start));
            }
            record.statusesOf(keys, statuses);
            for (std::size_t i = 0; i < count; ++i) {
                auto status = statuses[i];
                if (status == SentRecord::Status::RefusedAsSent || status == SentRecord::Status::RefusedChanged) {
                    status = record.status(keyOf(log[first + i]), log[first + i].values);
                }
                toSend += status == SentRecord::Status::New || status == SentRecord::Status::RefusedChanged;
            }
        }
        if (toSend != 1000) {
            state.SkipWithError("wrong QSOs to send");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kQsos);
}
BENCHMARK(BM_SentRecordLookup)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
