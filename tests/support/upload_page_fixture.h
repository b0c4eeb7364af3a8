// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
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

} // namespace testing_support
