// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a log export and writing its upload page, the work of one press of Execute: a timing
// program for systems without Google Benchmark (the Windows build; its figures under Wine are
// Wine's). The same work as convert_bench's BM_ReadAndWrite, timed run by run.
//   convert_bench [--brief]     --brief: a few runs each, as ./test does

#include "convert_workload.h"

#include "convert/log_table.h"
#include "convert/qso_fields.h"
#include "convert/upload_page.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace convert_workload;
using Clock = std::chrono::steady_clock;

// Microseconds of each run, after one run that warms the caches and the code page's tables.
std::vector<double> timeRuns(int qsos, int runs) {
    const Fixture fx(qsos);
    convert::LogTable table;
    convert::QsoFields fields;
    std::vector<double> times;
    for (int run = 0; run <= runs; ++run) {
        const auto start = Clock::now();
        const auto read = convert::log_read(table, fx.strInFile);
        const auto page = convert::writeUploadPage(table.LogTbl(), fields, u"JA1ZZZ", u"secret", fx.strHtmFile,
                                                   kAddress, [](std::int32_t) {});
        const auto end = Clock::now();
        if (!read.ok() || !page.ok()) {
            return {};
        }
        if (run > 0) {
            times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
    }
    return times;
}

// value with the given digits after the point. Not printf's %f: mingw's printf formats a double
// through the x87 unit, and under Wine the first figure this program printed that way came out as
// "nan" after the runs (the same value printed right after it was right).
std::string fixed(double value, int digits) {
    char text[64];
    return {text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits).ptr};
}

} // namespace

int main(int argc, char** argv) {
    const bool brief = argc > 1 && std::string_view(argv[1]) == "--brief";
    const int runs = brief ? 5 : 50;
    for (const int qsos : {200, 1000, 2000}) {
        auto times = timeRuns(qsos, runs);
        if (times.empty()) {
            std::printf("conversion of %d QSOs: refused\n", qsos);
            return 1;
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        std::printf("conversion of %d QSOs: median %s us (min %s, max %s, %d runs), %s us per QSO\n", qsos,
                    fixed(median, 0).c_str(), fixed(times.front(), 0).c_str(), fixed(times.back(), 0).c_str(),
                    static_cast<int>(times.size()), fixed(median / qsos, 3).c_str());
    }
    return 0;
}
