// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/page_post.h"

#include <array>
#include <utility>

namespace browser {

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

qsizetype findNoCase(QByteArrayView text, QByteArrayView word, qsizetype from = 0) {
    for (qsizetype at = from; at + word.size() <= text.size(); ++at) {
        bool same = true;
        for (qsizetype i = 0; i < word.size() && same; ++i)
            same = lowerAscii(text[at + i]) == lowerAscii(word[i]);
        if (same) return at;
    }
    return -1;
}

// The quoted attribute value after `attribute="` at or after from, its references not yet read.
std::optional<QByteArrayView> quotedValue(QByteArrayView page, QByteArrayView attribute, qsizetype from) {
    const qsizetype at = findNoCase(page, attribute, from);
    if (at < 0) return std::nullopt;
    const qsizetype begin = at + attribute.size();
    // Windows-31J trail bytes are 0x40 and above, so a '"' byte is always the quotation mark.
    const qsizetype end = page.indexOf('"', begin);
    if (end < 0) return std::nullopt;
    return page.sliced(begin, end - begin);
}

// The attribute's text as the engine reads it. The page writer escapes only these five; other
// text that looks like a reference is kept as it is.
QByteArray attributeText(QByteArrayView raw) {
    static constexpr std::array<std::pair<QByteArrayView, char>, 5> kEntities = {
        {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
    QByteArray out;
    out.reserve(raw.size() + raw.size() / 32);
    for (qsizetype at = 0; at < raw.size();) {
        const char c = raw[at];
        if (c == '&') {
            bool replaced = false;
            for (const auto& [entity, ch] : kEntities) {
                if (raw.sliced(at).startsWith(entity)) {
                    out.append(ch);
                    at += entity.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        // The engine reads a page's line breaks as LF, and a form sends each as CR LF.
        if (c == '\r' || c == '\n') {
            out.append("\r\n");
            at += (c == '\r' && at + 1 < raw.size() && raw[at + 1] == '\n') ? 2 : 1;
            continue;
        }
        out.append(c);
        ++at;
    }
    return out;
}

} // namespace

QByteArray formEncoded(QByteArrayView bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '*' || b == '-' ||
            b == '.' || b == '_') {
            out.append(c);
        } else if (b == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(kHex[b >> 4]);
            out.append(kHex[b & 0x0F]);
        }
    }
    return out;
}

std::optional<PagePost> readPagePost(QByteArrayView page) {
    const qsizetype form = findNoCase(page, "<form");
    if (form < 0) return std::nullopt;
    const auto action = quotedValue(page, "action=\"", form);
    const qsizetype field = findNoCase(page, "name=\"ADIFData\"", form);
    if (!action || field < 0) return std::nullopt;
    const auto value = quotedValue(page, "value=\"", field);
    if (!value) return std::nullopt;
    PagePost post;
    post.action = QUrl(QString::fromLatin1(attributeText(*action)));
    if (!post.action.isValid() || post.action.isRelative()) return std::nullopt;
    post.body = "ADIFData=" + formEncoded(attributeText(*value));
    return post;
}

} // namespace browser
