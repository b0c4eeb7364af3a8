#include "convert/log_table.h"

#include "convert/file_io.h"
#include "convert/text_util.h"
#include "platform/codepage.h"

#include <charconv>
#include <filesystem>
#include <vector>

namespace convert {

namespace {

constexpr std::u16string_view kNotFound = u"が見つかりません";
constexpr std::u16string_view kNothingWritten = u"アップロードページは作成していません。";

// One item of the file, as a span of the decoded text (or, for a quoted item with doubled
// quotation marks, of the unescaped side buffer).
struct Item {
    std::uint32_t begin;
    std::uint32_t length;
    LogValue::Kind kind;
    bool unescaped;
};

// The 1-based line of offset in text; CR LF, a lone CR and a lone LF each end a line. In
// Windows-31J bytes neither CR nor LF can be the trail of a double-byte character, so this counts
// the file's bytes and its decoded text alike.
template <typename Char> std::size_t lineAt(std::basic_string_view<Char> text, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == Char('\n') || (text[i] == Char('\r') && (i + 1 >= text.size() || text[i + 1] != Char('\n')))) {
            ++line;
        }
    }
    return line;
}

constexpr bool isSeparator(char16_t c) {
    return c == u',' || c == u'\r' || c == u'\n';
}

ReadOutcome refused(std::u16string message) {
    message += kNothingWritten;
    return {ReadOutcome::Status::Refused, std::move(message)};
}

// Splits the decoded export into items. Returns false with the user's message for a quoted item
// that never closes or a file that holds more QSOs than the table.
bool splitItems(std::u16string_view text, std::vector<Item>& items, std::u16string& unescaped,
                std::size_t& lastWithValue, const std::u16string& path, std::u16string& message) {
    constexpr std::size_t kMaxItems = static_cast<std::size_t>(kLogCapacity) * kLogColumns;
    const std::size_t n = text.size();
    std::size_t pos = 0;
    lastWithValue = 0; // 1-based; 0 while no item holds a value
    while (pos < n) {
        Item item{static_cast<std::uint32_t>(pos), 0, LogValue::Kind::Empty, false};
        if (text[pos] == u'"') {
            // RFC 4180: a doubled quotation mark inside is one mark; commas and line ends inside
            // belong to the text; anything between the closing mark and the separator is ignored.
            const std::size_t open = pos++;
            item.begin = static_cast<std::uint32_t>(pos);
            std::size_t unescapedStart = 0;
            for (;;) {
                const std::size_t q = text.find(u'"', pos);
                if (q == std::u16string_view::npos) {
                    message = path + u"の" + decimalText(static_cast<std::int64_t>(lineAt(text, open))) +
                              u"行目で始まる引用符（\"）が閉じられていません。";
                    return false;
                }
                const bool doubled = q + 1 < n && text[q + 1] == u'"';
                if (doubled && !item.unescaped) {
                    item.unescaped = true;
                    unescapedStart = unescaped.size();
                    unescaped.append(text.substr(item.begin, q - item.begin));
                } else if (item.unescaped) {
                    unescaped.append(text.substr(pos, q - pos));
                }
                if (doubled) {
                    unescaped.push_back(u'"');
                    pos = q + 2;
                    continue;
                }
                item.length =
                    static_cast<std::uint32_t>(item.unescaped ? unescaped.size() - unescapedStart : q - item.begin);
                if (item.unescaped) {
                    item.begin = static_cast<std::uint32_t>(unescapedStart);
                }
                pos = q + 1;
                break;
            }
            item.kind = LogValue::Kind::Text;
            while (pos < n && !isSeparator(text[pos])) {
                ++pos;
            }
        } else {
            while (pos < n && !isSeparator(text[pos])) {
                ++pos;
            }
            item.length = static_cast<std::uint32_t>(pos - item.begin);
            const std::u16string_view written = text.substr(item.begin, item.length);
            item.kind = written.empty()            ? LogValue::Kind::Empty
                        : isDecimalNumber(written) ? LogValue::Kind::Number
                                                   : LogValue::Kind::Text;
        }
        // The separator goes with its item: a comma, CR LF, or a lone CR or LF.
        if (pos < n) {
            if (text[pos] == u'\r' && pos + 1 < n && text[pos + 1] == u'\n') {
                ++pos;
            }
            ++pos;
        }
        if (item.kind != LogValue::Kind::Empty) {
            if (items.size() >= kMaxItems) {
                message = path + u"には" + decimalText(kLogCapacity) +
                          u"件を超えるQSOがあります。一度に変換できるのは" + decimalText(kLogCapacity) +
                          u"件までです。ファイルは読み込んでいません。";
                return false;
            }
            lastWithValue = items.size() + 1;
        }
        if (items.size() < kMaxItems) {
            items.push_back(item);
        }
    }
    return true;
}

} // namespace

LogValue LogValue::text(std::u16string_view written) {
    LogValue v;
    v.assign(Kind::Text, written);
    return v;
}

LogValue LogValue::unquoted(std::u16string_view written) {
    LogValue v;
    v.assign(written.empty() ? Kind::Empty : isDecimalNumber(written) ? Kind::Number : Kind::Text, written);
    return v;
}

void LogValue::assign(Kind kind, std::u16string_view written) {
    m_kind = kind;
    if (kind == Kind::Empty) {
        m_text.clear();
    } else {
        m_text.assign(written);
    }
}

bool isDecimalNumber(std::u16string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        ++i;
    }
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= u'0' && text[i] <= u'9') {
            digits = true;
        } else if (text[i] == u'.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

std::optional<double> LogValue::asNumber() const {
    if (m_kind == Kind::Empty) {
        return 0.0;
    }
    if (!isDecimalNumber(m_text)) {
        return std::nullopt;
    }
    // The text is ASCII now; from_chars takes no leading plus sign.
    std::string ascii;
    ascii.reserve(m_text.size());
    for (char16_t c : m_text) {
        ascii.push_back(static_cast<char>(c));
    }
    const char* first = ascii.data() + (ascii.front() == '+' ? 1 : 0);
    double value = 0;
    const auto [end, ec] = std::from_chars(first, ascii.data() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.data() + ascii.size()) {
        return std::nullopt;
    }
    return value;
}

LogTable::LogTable() : LogTbl(std::make_unique<std::array<LogRec, kLogCapacity>>()) {}

ReadOutcome log_read(LogTable& table, const std::u16string& strInFile) {
    const auto path = toPath(strInFile);
    std::error_code ec;
    if (!path || strInFile.empty() || !std::filesystem::is_regular_file(*path, ec)) {
        return {ReadOutcome::Status::NotFound, strInFile + std::u16string(kNotFound)};
    }

    int errorCode = 0;
    const auto bytes = readWholeFile(*path, &errorCode);
    if (!bytes) {
        return refused(strInFile + u"を読み込めません（" + systemReason(errorCode) + u"）。");
    }
    platform::CodepageError codepageError;
    const auto text = platform::decodeWindows31J(*bytes, &codepageError);
    if (!text) {
        const auto line = lineAt(std::string_view(*bytes), codepageError.position);
        return refused(strInFile + u"の" + decimalText(static_cast<std::int64_t>(line)) +
                       u"行目にWindows-31J（シフトJIS）の文字ではないバイトがあります。");
    }

    std::vector<Item> items;
    items.reserve(text->size() / 4 + 1);
    std::u16string unescaped;
    std::size_t lastWithValue = 0;
    std::u16string message;
    if (!splitItems(*text, items, unescaped, lastWithValue, strInFile, message)) {
        return refused(std::move(message));
    }

    // Empty items after the last value (blank lines at the end of the file) make no QSO; a QSO
    // that holds a value but ends before its 35th item is a damaged file, not a QSO to guess at.
    const std::size_t records = (lastWithValue + kLogColumns - 1) / kLogColumns;
    if (records * kLogColumns > items.size()) {
        return refused(strInFile + u"の" + decimalText(static_cast<std::int64_t>(records)) +
                       u"件目のQSOが途中で終わっています（" + decimalText(kLogColumns) + u"項目に足りません）。");
    }

    auto& tbl = *table.LogTbl;
    for (std::size_t r = 0; r < records; ++r) {
        for (std::size_t c = 0; c < kLogColumns; ++c) {
            const Item& item = items[r * kLogColumns + c];
            const std::u16string_view source = item.unescaped ? std::u16string_view(unescaped) : *text;
            tbl[r][c].assign(item.kind, source.substr(item.begin, item.length));
        }
    }
    table.lngCount = static_cast<std::int32_t>(records);
    return {ReadOutcome::Status::Read, {}};
}

} // namespace convert
