// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the service's reply: adversarial pages of 100 KB and 1 MB, each a shape that makes a
// careless reader go back over what it has read. Linear reading shows as the same bytes per
// second at both sizes.

#include "reply/reply_reader.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The page's text, `size` code units of it, made by repeating `unit` and closing with `tail`.
std::u16string repeated(std::u16string_view head, std::u16string_view unit, std::u16string_view tail,
                        std::size_t size) {
    std::u16string text(head);
    while (text.size() + unit.size() + tail.size() <= size)
        text += unit;
    return text + std::u16string(tail);
}

// A page that was posted: 2000 QSOs, so that every warning is matched against it.
reply::SentPage sentPage() {
    reply::SentPage page{.user = u"JA1ZZZ", .password = u"aaaaaaaaaaaaaaab", .qsos = {}};
    for (int i = 0; i < 2000; ++i) {
        page.qsos.push_back({.call = u"F6ARS",
                             .date = u"20130811",
                             .time = u"1515",
                             .freq = u"21.074",
                             .band = u"15M",
                             .mode = u"JT65"});
    }
    return page;
}

enum Shape {
    kAmpersands,   // '&' without ';'
    kOpenBrackets, // '<' without '>', then one '>' at the very end
    kComments,     // "<!--" without "-->"
    kOneLongLine,  // one warning line of "Bad" words without a colon
    kNearPassword, // the password's first characters again and again, never all of it
    kWarnings,     // many duplicate lines, each matched to the page's QSOs
    kFieldNames,   // the password's field name again and again, each with a value to remove
    kLongError,    // one error line of a megabyte
};

std::u16string page(Shape shape, std::size_t size) {
    constexpr std::u16string_view kHtml = u"<HTML><BODY>Result: 1 out of 1 records added<BR>";
    switch (shape) {
    case kAmpersands:
        return repeated(kHtml, u"&", u"</BODY></HTML>", size);
    case kOpenBrackets:
        return repeated(kHtml, u"<", u">", size);
    case kComments:
        return repeated(kHtml, u"<!--", u"", size);
    case kOneLongLine:
        return repeated(u"Warning: Y=2013 M=08 D=11 F6ARS 15M JT65 ", u"Bad ", u"", size);
    case kNearPassword:
        return repeated(u"Error: No match on eQSL_User/eQSL_Pswd\n", u"aaaaaaaaaaaaaaa&#97;%61\n", u"", size);
    case kFieldNames:
        return repeated(u"Error: No match on eQSL_User/eQSL_Pswd\n",
                        u"<eqsl_pswd:3>abc eqsl_pswd &lt;EQSL_PSWD:2&gt;xy\n", u"", size);
    case kLongError:
        return repeated(u"Error: No match on eQSL_User/eQSL_Pswd for date ", u"x until 12", u"", size);
    case kWarnings:
        return repeated(u"Result: 0 out of 2000 records added\n",
                        u"Warning: Y=2013 M=08 D=11 F6ARS 15M JT65 Bad record: Duplicate\n", u"", size);
    }
    return {};
}

void readAdversarialReply(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(1));
    const std::u16string text = page(shape, size);
    const reply::SentPage sent = sentPage();
    for (auto _ : state) {
        reply::ReplySummary summary = reply::readReply(text, sent);
        benchmark::DoNotOptimize(summary);
        std::u16string shown = reply::summaryText(summary);
        benchmark::DoNotOptimize(shown);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size() * sizeof(char16_t)));
}

void shapesAndSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shape", "units"});
    for (const int shape :
         {kAmpersands, kOpenBrackets, kComments, kOneLongLine, kNearPassword, kWarnings, kFieldNames, kLongError}) {
        for (const int size : {100 * 1024, 1024 * 1024})
            b->Args({shape, size});
    }
}

BENCHMARK(readAdversarialReply)->Apply(shapesAndSizes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
