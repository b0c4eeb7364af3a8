// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The upload page's form as the engine would post it, made from the page's bytes. The window posts
// the second and later pages of a run itself, with script off, so it builds the same request that
// the page's button makes: the form's address and its one field, ADIFData, encoded as a browser
// encodes a form in the page's code page.

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>
#include <optional>

namespace browser {

struct PagePost {
    QUrl action;     // the form's ACTION
    QByteArray body; // "ADIFData=..." as application/x-www-form-urlencoded
};

// The content type of the body, as the engine sends it for the form.
inline constexpr char kFormContentType[] = "application/x-www-form-urlencoded";

// The form of a page written by the program: nullopt when the bytes hold no form address or no
// ADIFData field. The field's value is taken as the engine reads the attribute: its character
// references read, and every line break (CR LF, a lone CR or a lone LF) sent as CR LF. Its bytes
// stay those of the page (Windows-31J), as the engine encodes them again in the page's code page.
std::optional<PagePost> readPagePost(QByteArrayView page);

// Bytes percent-encoded as a form's name or value: letters, digits and "*-._" stay, a space
// becomes '+', every other byte %XX in upper case.
QByteArray formEncoded(QByteArrayView bytes);

} // namespace browser
