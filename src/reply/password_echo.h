// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Finding the account's password in what the service sends back, so that no text shown or kept
// carries it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reply {

// Half-open ranges of a text, in order, none overlapping another.
using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// Removes the value of every field named eQSL_Pswd: "eQSL_Pswd=secret" (a form or query echo),
// "<eQSL_Pswd:6>secret" (an ADIF echo, also with its brackets written as &lt; &gt;; the length
// counts Windows-31J bytes, as on the page) and "eQSL_Pswd: secret". markup: the text is a page's
// HTML, whose tags end a line too.
std::u16string withoutPasswordField(std::u16string_view text, bool markup);

// Where password shows in text: as it is, with any of its characters written as an HTML entity, or
// percent-escaped (its Windows-31J or UTF-8 bytes, a blank also as '+'), in each form perhaps broken
// by line breaks (and, with markup, by <br> tags). Nothing for an empty password.
Spans passwordEchoes(std::u16string_view text, std::u16string_view password, bool markup);

// text without the spans, except the line breaks inside them, so that its lines stay lines.
std::u16string withoutSpans(std::u16string_view text, const Spans& spans);

} // namespace reply
