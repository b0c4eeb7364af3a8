// SPDX-License-Identifier: GPL-3.0-or-later
#include "upload_page_fixture.h"

#include "convert/log_table.h"
#include "convert/qso_fields.h"
#include "convert/upload_page.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace testing_support {

QByteArray testData(const QString& name) {
    QFile file(QStringLiteral(ORTOLAN_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void writeUploadPage(const QString& path, const QString& action) {
    convert::LogTable table;
    const auto read =
        convert::log_read(table, QStringLiteral(ORTOLAN_TEST_DATA "/browser/export.csv").toStdU16String());
    ASSERT_TRUE(read.ok()) << QString::fromStdU16String(read.message()).toStdString();
    QDir().mkpath(QFileInfo(path).absolutePath());
    convert::QsoFields fields;
    const auto written = convert::writeUploadPage(table.LogTbl(), fields, kTestUser, kTestPassword,
                                                  path.toStdU16String(), action.toStdString(), [](std::int32_t) {});
    ASSERT_TRUE(written.ok()) << QString::fromStdU16String(written.message()).toStdString();
}

} // namespace testing_support
