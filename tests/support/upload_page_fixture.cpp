// SPDX-License-Identifier: GPL-3.0-or-later
#include "upload_page_fixture.h"

#include "convert/log_table.h"
#include "convert/qso_fields.h"
#include "convert/upload_page.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <gtest/gtest.h>

namespace testing_support {

QByteArray testData(const QString& name) {
    QFile file(QStringLiteral(ORTOLAN_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void writeUploadPage(const QString& path, const QString& action) {
    writeUploadPage(path, action, 0, 4);
}

void writeUploadPage(const QString& path, const QString& action, std::size_t first, std::size_t count) {
    convert::LogTable table;
    const auto read =
        convert::log_read(table, QStringLiteral(ORTOLAN_TEST_DATA "/browser/export.csv").toStdU16String());
    ASSERT_TRUE(read.ok()) << QString::fromStdU16String(read.message()).toStdString();
    QDir().mkpath(QFileInfo(path).absolutePath());
    convert::QsoFields fields;
    ASSERT_LE(first + count, table.LogTbl().size());
    const auto written =
        convert::writeUploadPage(table.LogTbl().subspan(first, count), fields, kTestUser, kTestPassword,
                                 path.toStdU16String(), action.toStdString(), [](std::int32_t) {});
    ASSERT_TRUE(written.ok()) << QString::fromStdU16String(written.message()).toStdString();
}

QByteArray uploadAdif(std::size_t first, std::size_t count) {
    // Three lines of the account, then a line for each QSO.
    const QList<QByteArray> lines = testData(QStringLiteral("browser/upload.adi")).split('\n');
    QByteArray adif;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool qso = i >= 3 && i < 3 + 4;
        if (!qso ? i < 3
                 : (static_cast<std::size_t>(i - 3) >= first && static_cast<std::size_t>(i - 3) < first + count))
            adif += lines[i] + '\n';
    }
    return adif;
}

} // namespace testing_support
