// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <string>

namespace testing_support {

// The account of the test export; the password has each of the characters that HTML escapes.
inline const std::u16string kTestUser = u"JA1ZZZ";
inline const std::u16string kTestPassword = u"p&s\"<w>d";

// Reads a file of tests/data whole; empty when it cannot be read.
QByteArray testData(const QString& name);

// Writes the program's upload page for tests/data/browser/export.csv with the test account, its
// form posting to action. What a browser posts of it is tests/data/browser/upload.adi.
void writeUploadPage(const QString& path, const QString& action);
// The same for `count` of the export's four QSOs from `first` (0 to 3): one page of a run.
void writeUploadPage(const QString& path, const QString& action, std::size_t first, std::size_t count);
// What that page posts: upload.adi's account lines and those QSOs' lines.
QByteArray uploadAdif(std::size_t first, std::size_t count);

} // namespace testing_support
