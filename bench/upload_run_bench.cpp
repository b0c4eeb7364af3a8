// SPDX-License-Identifier: GPL-3.0-or-later
// Execute's core for a grown log: the export read, every QSO keyed against the account's sent
// record, the QSOs that go checked and the first page written. A log of 100,000 QSOs of which the
// record holds 99,000 against a log of 1,000 with no record (both send 1,000), and the memory the
// long one takes over the idle process.

#include "convert/log_table.h"
#include "convert/sent_record.h"
#include "convert/upload_page.h"
#include "convert/upload_run.h"
#include "platform/codepage.h"
#include "platform/memory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAddress = "http://127.0.0.1:1/qslcard/importADIF.cfm";

std::u16string digits(int value, int width) {
    std::u16string text(static_cast<std::size_t>(width), u'0');
    for (int i = width - 1; i >= 0; --i, value /= 10) {
        text[static_cast<std::size_t>(i)] = static_cast<char16_t>(u'0' + value % 10);
    }
    return text;
}

// QSO n of a log of some years: a call sign, day and minute of its own, a plausible export line.
std::u16string exportLine(int n) {
    static const char16_t* const kFreqs[] = {u"7.025", u"14.074", u"21.074", u"144.2", u"430.1", u"1296.2"};
    static const char16_t* const kModes[] = {u"CW", u"FT8", u"SSB", u"FT4", u"FM"};
    std::u16string items[35];
    items[1] = u"JA" + digits(n % 9 + 1, 1) + u"A" + std::u16string(1, static_cast<char16_t>(u'A' + n % 26)) +
               std::u16string(1, static_cast<char16_t>(u'A' + n / 26 % 26));
    items[4] = u"TARO";
    items[8] = n % 2 ? u"599" : u"59";
    items[9] = u"59";
    items[10] = kFreqs[n % 6];
    items[11] = kModes[n % 5];
    const int day = n / 676;
    items[13] =
        u"20" + digits(10 + day / 336, 2) + u"/" + digits(day / 28 % 12 + 1, 2) + u"/" + digits(day % 28 + 1, 2);
    items[14] = digits(n % 24, 2) + u":" + digits(n / 24 % 60, 2);
    items[16] = u"J";
    items[33] = u"\"TNX FB QSO, 73! ありがとうございました ｱﾘｶﾞﾄｳ\"";
    std::u16string line;
    for (int c = 0; c < 35; ++c) {
        line += items[c];
        line += c == 34 ? u"\r\n" : u",";
    }
    return line;
}

struct Workspace {
    fs::path dir;
    Workspace() {
        std::random_device random;
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        do {
            dir = base / ("upload_run_bench." + std::to_string(random()));
        } while (!fs::create_directory(dir));
    }
    ~Workspace() { fs::remove_all(dir); }
};

// An export of qsos QSOs and a record that holds its first held.
struct Fixture {
    Workspace ws;
    fs::path exportFile = ws.dir / "export.csv";
    fs::path recordFile = ws.dir / "sent-JA1ZZZ.txt";
    fs::path page = ws.dir / "upload.htm";
    std::uintmax_t exportBytes = 0;
    Fixture(int qsos, int held) {
        std::u16string text;
        for (int n = 0; n < qsos; ++n) {
            text += exportLine(n);
        }
        std::ofstream(exportFile, std::ios::binary) << *platform::encodeWindows31J(text);
        exportBytes = fs::file_size(exportFile);
        convert::LogTable table;
        convert::QsoFields fields;
        convert::SentRecord record;
        if (!convert::log_read(table, exportFile.u16string()).ok()) {
            return;
        }
        for (std::int32_t r = 1; r <= held; ++r) {
            if (const auto q = convert::sentQsoOf(table.record(r), fields)) {
                (void)record.put({q->key, u"20261220", convert::HeldAs::Added});
            }
        }
        (void)convert::saveSentRecord(recordFile, record);
    }
};

// What Execute does up to the page on disk. Gives the QSOs the page sends, or -1 when refused.
std::int64_t execute(const Fixture& fx, convert::LogTable& table) {
    convert::QsoFields fields;
    // The record is read while the export is, as Execute does.
    convert::SentRecordLoad load(fx.recordFile);
    if (!convert::log_read(table, fx.exportFile.u16string()).ok()) {
        return -1;
    }
    auto loaded = load.finish(std::chrono::system_clock::now());
    if (!loaded) {
        return -1;
    }
    const auto plan = convert::planRun(table.LogTbl(), fields, loaded.value().record);
    for (const std::int32_t number : plan.toSend) {
        if (!fields.formatRecord(table.record(number), number)) {
            return -1;
        }
    }
    const auto pages = convert::pagesOf(plan.toSend);
    if (pages.empty() || !convert::writeUploadPage(table.LogTbl(), pages.front(), fields, u"JA1ZZZ", u"secret",
                                                   fx.page.u16string(), kAddress, {})
                              .ok()) {
        return -1;
    }
    return static_cast<std::int64_t>(pages.front().size());
}

// Execute's core run after run on an export of state.range(0) QSOs. With giveBack each run's
// table is given back to the system after it (not timed), as a click's is, so that every run
// writes into memory the system hands over anew.
void executeRunAfterRun(benchmark::State& state, bool giveBack) {
    const int qsos = static_cast<int>(state.range(0));
    const Fixture fx(qsos, qsos - 1000);
    for (auto _ : state) {
        convert::LogTable table;
        if (execute(fx, table) != 1000) {
            state.SkipWithError("the run did not send the 1,000 new QSOs");
            break;
        }
        if (giveBack) {
            state.PauseTiming();
            table.release();
            state.ResumeTiming();
        }
    }
    state.counters["export_MB"] = static_cast<double>(fx.exportBytes) / 1e6;
}

void BM_ExecuteToPageWritten(benchmark::State& state) {
    executeRunAfterRun(state, false);
}
BENCHMARK(BM_ExecuteToPageWritten)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// As a click runs it, the time the wall's with every thread's processor time beside it.
void BM_ExecuteAfterRelease(benchmark::State& state) {
    executeRunAfterRun(state, true);
}
BENCHMARK(BM_ExecuteAfterRelease)->Arg(100000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The keying alone: every QSO of the export read once looked up in the record loaded once, as
// planRun does after the read (pinned to one core it gives the keying's CPU time per QSO).
void BM_PlanRun(benchmark::State& state) {
    const int qsos = static_cast<int>(state.range(0));
    const Fixture fx(qsos, qsos - 1000);
    convert::LogTable table;
    auto loaded = convert::loadSentRecord(fx.recordFile, std::chrono::system_clock::now());
    if (!convert::log_read(table, fx.exportFile.u16string()).ok() || !loaded) {
        state.SkipWithError("the export or the record was not read");
        return;
    }
    convert::QsoFields fields;
    for (auto _ : state) {
        const auto plan = convert::planRun(table.LogTbl(), fields, loaded.value().record);
        if (plan.toSend.size() != 1000) {
            state.SkipWithError("the run did not find the 1,000 new QSOs");
            break;
        }
        benchmark::DoNotOptimize(plan.held);
    }
    state.SetItemsProcessed(state.iterations() * qsos);
}
BENCHMARK(BM_PlanRun)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The export's read alone, into a table made anew as each run's is (the table is given back after a
// run).
void BM_ReadExport(benchmark::State& state) {
    const int qsos = static_cast<int>(state.range(0));
    const Fixture fx(qsos, 0);
    for (auto _ : state) {
        convert::LogTable table;
        if (!convert::log_read(table, fx.exportFile.u16string()).ok() || table.lngCount() != qsos) {
            state.SkipWithError("the export was not read whole");
            break;
        }
    }
}
BENCHMARK(BM_ReadExport)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Resident memory in kB from /proc/self/status: the line's name, "VmRSS" or "VmHWM" (the peak).
long statusKb(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":")) {
            return std::stol(line.substr(name.size() + 1));
        }
    }
    return -1;
}

// The peak over the idle process while Execute runs once on the long log: the peak is reset first
// (clear_refs 5), so only this run counts. Linux only.
void BM_PeakMemoryOverIdle(benchmark::State& state) {
    const int qsos = static_cast<int>(state.range(0));
    const Fixture fx(qsos, qsos - 1000);
    double overIdleMB = 0;
    for (auto _ : state) {
        platform::returnFreedMemory();
        const long idle = statusKb("VmRSS");
        if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        {
            convert::LogTable table;
            if (execute(fx, table) != 1000) {
                state.SkipWithError("the run did not send the 1,000 new QSOs");
                break;
            }
        }
        overIdleMB = static_cast<double>(statusKb("VmHWM") - idle) / 1024.0;
    }
    state.counters["over_idle_MB"] = overIdleMB;
    state.counters["export_MB"] = static_cast<double>(fx.exportBytes) / (1024.0 * 1024.0);
    state.counters["x_export"] = overIdleMB / (static_cast<double>(fx.exportBytes) / (1024.0 * 1024.0));
}
BENCHMARK(BM_PeakMemoryOverIdle)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
