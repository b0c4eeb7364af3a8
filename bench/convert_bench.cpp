// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a log export and writing its upload page, the work of one press of Execute.

#include "convert_workload.h"

#include "convert/log_table.h"
#include "convert/qso_fields.h"
#include "convert/upload_page.h"
#include "platform/codepage.h"
#include "platform/files.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace {

using namespace convert_workload;

void BM_ReadAndWrite(benchmark::State& state) {
    const Fixture fx(static_cast<int>(state.range(0)));
    convert::LogTable table;
    convert::QsoFields fields;
    std::int64_t records = 0;
    for (auto _ : state) {
        const auto read = convert::log_read(table, fx.strInFile);
        const auto page = convert::writeUploadPage(table.LogTbl(), fields, u"JA1ZZZ", u"secret", fx.strHtmFile,
                                                   kAddress, [&](std::int32_t) { ++records; });
        if (!read.ok() || !page.ok()) {
            state.SkipWithError("conversion refused");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    benchmark::DoNotOptimize(records);
}
BENCHMARK(BM_ReadAndWrite)->Arg(20)->Arg(200)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_Read(benchmark::State& state) {
    const Fixture fx(static_cast<int>(state.range(0)));
    convert::LogTable table;
    for (auto _ : state) {
        if (!convert::log_read(table, fx.strInFile).ok()) {
            state.SkipWithError("read refused");
            break;
        }
    }
}
BENCHMARK(BM_Read)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_Write(benchmark::State& state) {
    const Fixture fx(static_cast<int>(state.range(0)));
    convert::LogTable table;
    convert::QsoFields fields;
    if (!convert::log_read(table, fx.strInFile).ok()) {
        state.SkipWithError("read refused");
        return;
    }
    for (auto _ : state) {
        if (!convert::writeUploadPage(table.LogTbl(), fields, u"JA1ZZZ", u"secret", fx.strHtmFile, kAddress, {}).ok()) {
            state.SkipWithError("write refused");
            break;
        }
    }
}
BENCHMARK(BM_Write)->Arg(2000)->Unit(benchmark::kMicrosecond);

// What the conversion cannot go below: the same export read and the same page bytes written, in
// the same folder, through the same fsync and rename.
void BM_ReadAndWriteBytesOnly(benchmark::State& state) {
    const Fixture fx(static_cast<int>(state.range(0)));
    std::string pageBytes;
    {
        convert::LogTable table;
        convert::QsoFields fields;
        if (!convert::log_read(table, fx.strInFile).ok() ||
            !convert::writeUploadPage(table.LogTbl(), fields, u"JA1ZZZ", u"secret", fx.strHtmFile, kAddress, {}).ok() ||
            !platform::readWholeFile(fx.strHtmFile, pageBytes, std::size_t{1} << 30)) {
            state.SkipWithError("conversion refused");
            return;
        }
    }
    for (auto _ : state) {
        // Into memory of its own each time, as a run of the program reads its export.
        std::string exportBytes;
        if (!platform::readWholeFile(fx.strInFile, exportBytes, std::size_t{1} << 30) ||
            !platform::replaceFile(fx.strHtmFile, pageBytes)) {
            state.SkipWithError("file refused");
            break;
        }
        benchmark::DoNotOptimize(exportBytes.data());
    }
}
BENCHMARK(BM_ReadAndWriteBytesOnly)->Arg(20)->Arg(200)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Prints, after the usual table, the conversion's time as a multiple of the bare file work and
// its time per QSO at each size (equal figures: linear in the count).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) {
                continue;
            }
            const std::string name = run.benchmark_name();
            const auto slash = name.find('/');
            if (slash == std::string::npos) {
                continue;
            }
            const int qsos = std::stoi(name.substr(slash + 1));
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            if (name.starts_with("BM_ReadAndWrite/")) {
                m_conversion[qsos] = seconds;
            } else if (name.starts_with("BM_ReadAndWriteBytesOnly/")) {
                m_bytesOnly[qsos] = seconds;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [qsos, seconds] : m_conversion) {
            std::printf("conversion of %d QSOs: %.0f us, %.3f us per QSO", qsos, seconds * 1e6, seconds * 1e6 / qsos);
            if (const auto bare = m_bytesOnly.find(qsos); bare != m_bytesOnly.end()) {
                std::printf(", %.2fx reading and writing the bytes alone (%.0f us)", seconds / bare->second,
                            bare->second * 1e6);
            }
            std::printf("\n");
        }
    }

private:
    std::map<int, double> m_conversion;
    std::map<int, double> m_bytesOnly;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
