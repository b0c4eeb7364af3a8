// SPDX-License-Identifier: GPL-3.0-or-later
// The reply told in Japanese: the upload window's strip and the main window's status line.

#include "platform/text.h"
#include "reply/reply_reader.h"
#include "reply/text_scan.h"
#include "service/service.h"

#include <array>
#include <chrono>
#include <optional>

namespace reply {

using namespace scan;

namespace {

// The parameter is 64 bits wide so that any of the summary's counts fits; 18 gives "18件".
std::u16string count(std::int64_t n) {
    return platform::decimalText(n) + u"件";
}

// Returns a string of its own rather than the constant's view, because the texts below are built
// with + and a literal cannot be added to a view.
std::u16string service() {
    return std::u16string(service::kServiceName);
}

// Only the last two digits survive (7 gives "07", 123 would give "23"), so callers must pass less
// than 100, as months, days, hours and minutes are.
std::u16string twoDigits(unsigned n) {
    return std::u16string{static_cast<char16_t>(u'0' + n / 10 % 10), static_cast<char16_t>(u'0' + n % 10)};
}

struct DateTime {
    std::u16string date; // YYYY/MM/DD
    std::u16string time; // HH:MM, empty when none was given
};

// "20231114" and "2213" (UTC) as a date and time, moved by `shift` hours; nullopt for no calendar date.
std::optional<DateTime> dateTime(View date, View time, int shift) {
    // An empty time counts as 00:00 so that a date alone still goes through. Shifted by 9 hours it
    // stays on the same day, so the date comes out unchanged.
    const auto ymd = platform::digitsValue(date, 8);
    const auto hm = time.empty() ? std::optional<std::uint64_t>(0) : platform::digitsValue(time, 4);
    // The lengths are tested as well as the values, since the divisions below rely on eight and
    // four digit places. The tests on hm come after !hm, which keeps an empty optional from being
    // read. "2213" splits into 22 and 13; "2460" is refused for its hour.
    if (date.size() != 8 || !ymd || !hm || (!time.empty() && time.size() != 4) || *hm / 100 > 23 || *hm % 100 > 59) {
        return std::nullopt;
    }
    using namespace std::chrono;
    // 20231114 splits into 20231114 / 10000 = 2023, 202311 % 100 = 11 and 20231114 % 100 = 14.
    const year_month_day day{year{static_cast<int>(*ymd / 10000)}, month{static_cast<unsigned>(*ymd / 100 % 100)},
                             std::chrono::day{static_cast<unsigned>(*ymd % 100)}};
    // Eight digits need not be a day: 20230230 stops here. The test must come before the
    // conversion to sys_days, which would not report such a date.
    if (!day.ok()) return std::nullopt;
    // Adding on the time line, not on the separate fields, carries the shift over the ends of
    // days, months and years: 20231231 2213 with 9 hours more is 2024/01/01 07:13.
    const sys_time<minutes> at = sys_days{day} + hours{static_cast<int>(*hm / 100) + shift} + minutes{*hm % 100};
    // floor rounds down even before 1970, where a plain cast would round towards zero, so the
    // minutes left over always lie in 0 to 1439 and can be made unsigned.
    const sys_days moved = floor<days>(at);
    const year_month_day out{moved};
    const auto minutesOfDay = static_cast<unsigned>((at - moved).count());
    DateTime result{platform::decimalText(static_cast<int>(out.year())) + u"/" +
                        twoDigits(static_cast<unsigned>(out.month())) + u"/" +
                        twoDigits(static_cast<unsigned>(out.day())),
                    {}};
    // The time stays empty when none was given, and callers test this to leave out its part of the
    // text.
    if (!time.empty()) result.time = twoDigits(minutesOfDay / 60) + u":" + twoDigits(minutesOfDay % 60);
    return result;
}

constexpr int kJstHours = 9;

// Takes pointers so that the list does not copy the strings; none may be null. Empty parts are
// skipped together with their blank, so a line without a band gives "F6ARS JT65" with one blank
// between.
std::u16string joined(std::initializer_list<const std::u16string*> parts) {
    std::u16string out;
    for (const std::u16string* part : parts) {
        if (!part->empty()) {
            out += out.empty() ? u"" : u" ";
            out += *part;
        }
    }
    return out;
}

} // namespace

// The shift may change the day: 15:15 UTC is 24:15 in Japan, so the date moves on by one. An empty
// result is also what makes qsoName fall back on the service's own date.
std::u16string qsoTimeText(std::u16string_view utcDate, std::u16string_view utcTime) {
    const auto jst = dateTime(utcDate, utcTime, kJstHours);
    if (!jst) return {};
    return jst->date + (jst->time.empty() ? u"" : u" " + jst->time) + u" JST";
}

// With no time and no shift, dateTime only checks the calendar and sets the slashes; "20261332"
// gives an empty text.
std::u16string dayText(std::u16string_view date) {
    const auto day = dateTime(date, {}, 0);
    return day ? day->date : std::u16string();
}

namespace {

// The QSO a line names: by the log's date and time in JST when a QSO of the page matches it, else
// by the service's UTC date; the line's own text when it names nothing.
std::u16string qsoName(const ReplyLine& line, const ReplySummary& s) {
    // The index is checked at both ends, as -1 means no match and the lines and the QSOs are
    // separate vectors that could disagree. A null pointer then stands for "not matched" below.
    const SentQso* sent = line.sent >= 0 && static_cast<std::size_t>(line.sent) < s.sent.size()
                              ? &s.sent[static_cast<std::size_t>(line.sent)]
                              : nullptr;
    std::u16string when = sent ? qsoTimeText(sent->date, sent->time) : std::u16string();
    // The service's date is tried only while `when` is empty, that is without a matching QSO or
    // when that QSO's date or time cannot be read. If this date fails too, the name simply starts
    // with the call sign.
    if (const auto utc = when.empty() ? dateTime(line.date, {}, 0) : std::nullopt) {
        when = utc->date + u" UTC";
    }
    // The service's own wording of the band comes first; the band worked out from the sent
    // frequency only fills the gap.
    const std::u16string& band = line.band.empty() && sent ? sent->band : line.band;
    const std::u16string out = joined({&when, &line.call, &band, &line.mode});
    return out.empty() ? line.text : out;
}

// Why the service refused a record, in Japanese where the field is one it is known to check.
std::u16string refusalText(const ReplyLine& line) {
    struct Known {
        View field; // lower case, without blanks and underscores
        View name;
        View verdict; // after the name and the value
    };
    static constexpr View kUnusable = u"はeQSLで使えません";
    static constexpr View kNotAccepted = u"をeQSLが受け付けませんでした";
    // The keys hold no underscore because it is erased from the line's field before the
    // comparison; a key spelt "qso_date" would never match. Keep the array's size equal to its
    // rows: a larger size adds rows with an empty key, which would match a line without a field.
    static constexpr std::array<Known, 12> kKnown = {{{u"mode", u"モード", kUnusable},
                                                      {u"submode", u"サブモード", kUnusable},
                                                      {u"band", u"バンド", kUnusable},
                                                      {u"band/freq", u"バンドか周波数", kUnusable},
                                                      {u"freq", u"周波数", kUnusable},
                                                      {u"frequency", u"周波数", kUnusable},
                                                      {u"date", u"日付", kNotAccepted},
                                                      {u"qsodate", u"日付", kNotAccepted},
                                                      {u"time", u"時刻", kNotAccepted},
                                                      {u"timeon", u"時刻", kNotAccepted},
                                                      {u"call", u"コールサイン", kNotAccepted},
                                                      {u"callsign", u"コールサイン", kNotAccepted}}};
    std::u16string field = squeezed(line.field);
    std::erase(field, u'_');
    for (const Known& k : kKnown) {
        if (field == k.field) {
            // The parts make one sentence: "Mode" with the value "FT2" gives モード「FT2」はeQSLで使えません.
            // Without a value the brackets go too.
            std::u16string out(k.name);
            if (!line.value.empty()) {
                out += u"「" + line.value + u"」";
            }
            return out + std::u16string(k.verdict);
        }
    }
    // A field missing from the table is quoted in the service's English, so the reason is still
    // shown.
    return u"理由: Bad " + line.field + u": " + line.value;
}

// "2023/11/14 22:13 UTC（日本時間 2023/11/15 07:13）"; empty when the line names no date.
std::u16string errorDate(const ReplyLine& line) {
    const auto utc = dateTime(line.date, line.time, 0);
    const auto jst = dateTime(line.date, line.time, kJstHours);
    if (!utc || !jst) return {};
    // Without a time the day in Japan cannot be told, since from 15:00 UTC on it is already the
    // next one. The UTC date then stands alone.
    if (line.time.empty()) return utc->date;
    return utc->date + u" " + utc->time + u" UTC（日本時間 " + jst->date + u" " + jst->time + u"）";
}

// "03:00 UTC（日本時間 12:00）"
std::u16string untilText(const ReplyLine& line) {
    // dateTime needs a valid date, but only the times are used, so any day would do. "2000" gives
    // 20:00 UTC and 05:00 in Japan; the text does not name the day.
    const auto utc = dateTime(u"20000101", line.until, 0);
    const auto jst = dateTime(u"20000101", line.until, kJstHours);
    // What does not read as HHMM is shown as it came with its Z put back, e.g. "2500Z".
    if (!utc || !jst) return line.until + u"Z";
    return utc->time + u" UTC（日本時間 " + jst->time + u"）";
}

// Why nothing was registered, for the strip: one or more sentences.
std::u16string errorText(const ReplyLine& line) {
    // Empty when the error names no readable date; the two cases that use it then put a general
    // word in its place or leave out the brackets.
    const std::u16string date = errorDate(line);
    switch (line.error) {
    case ErrorKind::WrongAccount:
        return u"コールサインかパスワードが違います。設定（設定ボタン）で確かめて下さい。";
    case ErrorKind::NoAccountForDate:
        return u"コールサインとパスワードは合っていますが、" + (date.empty() ? u"QSOの日付" : date) +
               u"を含むアカウントかQTHプロファイルが" + service() + u"にありません。" + service() +
               u"のQTHプロファイルの期間を確かめて下さい。";
    case ErrorKind::MissingUser:
        return service() + u"にコールサインが届きませんでした。設定でコールサインを入力して下さい。";
    case ErrorKind::MissingPassword:
        return service() + u"にパスワードが届きませんでした。設定でパスワードを入力して下さい。";
    case ErrorKind::MissingData:
        return service() + u"にQSOのデータ（ADIFData）が届きませんでした。もう一度アップロードして下さい。";
    case ErrorKind::MultipleAccounts:
        return u"このコールサインとパスワードに合うアカウント（QTHプロファイル）が複数あり、" + service() +
               u"はどれに登録するか決められませんでした" + (date.empty() ? u"" : u"（" + date + u"）") + u"。" +
               service() + u"のQTHプロファイルの期間が重ならないようにして下さい。";
    case ErrorKind::SystemDown:
        return service() + u"は " + untilText(line) + u"まで停止中です。その後でもう一度アップロードして下さい。";
    case ErrorKind::Overload:
        return service() +
               u"が混み合っています（Processor Overload）。しばらくしてからもう一度アップロードして下さい。";
    // Listed by name instead of with a default, so that a compiler can point out a new ErrorKind
    // that has no text here. errorWords needs the same addition.
    case ErrorKind::Other:
    case ErrorKind::None:
        break;
    }
    // summaryText leaves the first error out of its closing list of untranslated lines, so for
    // these kinds this is where the service's own words appear.
    return service() + u"がエラーを返しました:\n" + line.text;
}

// The same in a few words, for the status line.
std::u16string errorWords(const ReplyLine& line) {
    switch (line.error) {
    case ErrorKind::WrongAccount:
        return u"コールサインかパスワードが違います";
    case ErrorKind::NoAccountForDate: {
        // Only the date is read, even if the line gives a time, to keep the status line short. An
        // unreadable date is dropped with its particle.
        const auto utc = dateTime(line.date, {}, 0);
        return (utc ? utc->date + u"の" : u"") + std::u16string(u"QSOを含むアカウントがありません");
    }
    case ErrorKind::MissingUser:
        return u"コールサインが届きませんでした";
    case ErrorKind::MissingPassword:
        return u"パスワードが届きませんでした";
    case ErrorKind::MissingData:
        return u"データが届きませんでした";
    case ErrorKind::MultipleAccounts:
        return u"合うアカウントが複数あります";
    case ErrorKind::SystemDown:
        return untilText(line) + u"まで停止中";
    case ErrorKind::Overload:
        return u"混み合っています。後でもう一度";
    case ErrorKind::Other:
    case ErrorKind::None:
        break;
    }
    return line.text;
}

// The pointer leads into s.lines, so it holds only while the summary lives unchanged. summaryText
// also uses it as the line's identity.
const ReplyLine* firstError(const ReplySummary& s) {
    for (const ReplyLine& line : s.lines) {
        if (line.kind == LineKind::Error) return &line;
    }
    return nullptr;
}

// `total` is the summary's count for this kind and must agree with the lines: it is printed in the
// heading, and 0 suppresses the whole list. Each piece starts with its own line break, because
// `out` already holds the opening sentence.
void appendList(std::u16string& out, View heading, const ReplySummary& s, LineKind kind, int total) {
    if (total == 0) {
        return;
    }
    out += u"\n";
    out += heading;
    out += count(total) + u":";
    for (const ReplyLine& line : s.lines) {
        if (line.kind != kind) {
            continue;
        }
        if (kind == LineKind::Caution) {
            out += u"\n・" + line.value;
            continue;
        }
        out += u"\n・" + qsoName(line, s);
        if (kind == LineKind::Refused) {
            // The reason in Japanese, and the line as the service wrote it for a closer look.
            out += u": " + refusalText(line) + u"\n　　" + line.text;
        }
    }
}

} // namespace

// Builds an opening sentence, then the lists, then the lines shown as they came. The two other
// page kinds return at once, since their lines are not kept and the counts would say nothing.
std::u16string summaryText(const ReplySummary& s) {
    if (s.page == PageKind::Empty) {
        return u"ページが空です。" + service() + u"からの登録結果は表示されていません。";
    }
    if (s.page == PageKind::NotReply) {
        return u"このページは" + service() + u"からの登録結果ではありません。上のページの表示を確かめて下さい。";
    }
    std::u16string out;
    // An error outranks a Result line: if the answer holds both, the strip says that nothing was
    // registered.
    const ReplyLine* error = firstError(s);
    if (error) {
        out = u"何も登録されませんでした。" + errorText(*error);
    } else if (s.nothingRead()) {
        // Tested before hasResult, which is also true here; otherwise "0 out of 0" would be told
        // as 0件中0件.
        out = service() + u"は送ったデータを1件も読み取れませんでした。";
    } else if (s.hasResult) {
        // Japanese puts the whole first, so received comes before added: 18 out of 20 becomes
        // 20件中18件.
        out = service() + u"に" + count(s.received) + u"中" + count(s.added) + u"が登録されました。";
    } else {
        out = service() + u"の返事から登録件数を読み取れませんでした。";
    }
    appendList(out, u"重複（すでに登録済み）", s, LineKind::Duplicate, s.duplicates);
    appendList(out, u"登録されなかったQSO ", s, LineKind::Refused, s.refused);
    appendList(out, u"注意（登録はされました）", s, LineKind::Caution, s.cautions);
    if (s.taken > 0) {
        out += u"\n" + service() + u"が受け付けたQSO（From: の行）: " + count(s.taken);
    }
    for (const ReplyLine& line : s.lines) {
        if (line.kind == LineKind::Information) {
            out += u"\n" + service() + u"が受け取ったデータ: " + platform::decimalText(line.bytes) + u"バイト";
        }
    }
    // What was not understood, and the errors after the first, as they came.
    bool headed = false;
    // Errors are compared by address, not by text, so a second error with the same words as the
    // first is still listed.
    for (const ReplyLine& line : s.lines) {
        if (line.kind == LineKind::Unknown || (line.kind == LineKind::Error && &line != error)) {
            // The heading is written only before the first such line; `headed` turns the later
            // ones into plain line breaks.
            out += headed ? u"\n" : u"\nそのままの表示:\n";
            headed = true;
            out += line.text;
        }
    }
    return out;
}

// Tests in the same order as summaryText (page, error, nothing read, no count), so that the strip
// and the status box agree about the same answer.
std::u16string statusLine(const ReplySummary& s) {
    const std::u16string head = service() + u": ";
    if (s.page != PageKind::Reply) {
        return head + u"登録結果は表示されませんでした";
    }
    if (const ReplyLine* error = firstError(s)) {
        return head + u"何も登録されませんでした（" + errorWords(*error) + u"）";
    }
    if (s.nothingRead()) {
        return head + u"送ったデータを1件も読み取れませんでした";
    }
    if (!s.hasResult) {
        return head + u"登録件数を読み取れませんでした";
    }
    std::u16string out = head + count(s.received) + u"中" + count(s.added) + u"登録";
    // Zero counts are left out, so a clean upload of 20 reads just 20件中20件登録. Taken and unknown
    // lines are shown only in the strip.
    if (s.duplicates > 0) {
        out += u"、重複" + count(s.duplicates);
    }
    if (s.refused > 0) {
        out += u"、登録不可" + count(s.refused);
    }
    if (s.cautions > 0) {
        out += u"、注意" + count(s.cautions);
    }
    return out;
}

// Most cases only choose the reason for the shared closing sentence. Http returns from inside the
// switch because the server was reached, and "could not connect" would be untrue.
std::u16string loadFailureText(LoadFailure failure, int httpStatus) {
    std::u16string reason;
    switch (failure) {
    case LoadFailure::Connection:
        reason = u"ネットワークにつながらないか、接続を断られました";
        break;
    case LoadFailure::HostNotFound:
        reason = u"サーバーの名前が見つかりません";
        break;
    case LoadFailure::TimedOut:
        reason = u"応答がなく時間切れになりました";
        break;
    case LoadFailure::Certificate:
        reason = u"サーバーの証明書を確かめられませんでした";
        break;
    case LoadFailure::Http:
        // The service was reached and answered, but with a server's error instead of its reply.
        return service() + u"がエラーで応答しました" +
               (httpStatus != 0 ? u"（HTTP " + platform::decimalText(httpStatus) + u"）" : u"") +
               u"。アップロードは受け付けられていない見込みです。しばらくしてからもう一度アップロードして下さい。";
    case LoadFailure::Other:
        reason = u"思いがけないエラーが起きました";
        break;
    }
    return service() + u"に接続できませんでした（" + reason + u"）。";
}

std::u16string statusLine(const UploadOutcome& outcome) {
    const std::u16string head = service() + u": ";
    switch (outcome.kind) {
    case UploadOutcome::Kind::NotPosted:
        return head + u"アップロードしませんでした（ページを送る前に閉じました）";
    // The page had been sent, so the text leaves open whether the QSOs were registered.
    case UploadOutcome::Kind::Unanswered:
        return head + u"返事を待たずに閉じたため、登録されたかどうか分かりません";
    case UploadOutcome::Kind::Failed:
        // Only an HTTP failure carries a status worth showing; the other reasons share one short
        // text here, while loadFailureText tells them apart.
        if (outcome.failure == LoadFailure::Http) {
            return head + u"アップロードできませんでした（エラー応答" +
                   (outcome.httpStatus != 0 ? u" HTTP " + platform::decimalText(outcome.httpStatus) : u"") + u"）";
        }
        return head + u"アップロードできませんでした（接続できませんでした）";
    // A page that came back may still be empty or not the service's, so the overload for summaries
    // judges it.
    case UploadOutcome::Kind::Answered:
        break;
    }
    return statusLine(outcome.summary);
}

} // namespace reply
