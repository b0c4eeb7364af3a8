// SPDX-License-Identifier: GPL-3.0-or-later
// The upload page's form read as a browser submits it, without a window.

#include "demo/stand_in_service.h"
#include "netupload/upload_form.h"
#include "upload_page_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using netupload::readUploadForm;
using testing_support::testData;

TEST(UploadFormTest, TheProgramsPageGivesExactlyWhatABrowserPosts) {
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("upload.htm"));
    testing_support::writeUploadPage(page, QStringLiteral("https://upload.example/import.cfm?a=1&b=2"));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto form = readUploadForm(file.readAll());
    ASSERT_TRUE(form.ok()) << QString::fromStdU16String(form.message()).toStdString();
    EXPECT_EQ(form.value().action, QStringLiteral("https://upload.example/import.cfm?a=1&b=2"));
    EXPECT_EQ(form.value().adifData, testData(QStringLiteral("browser/upload.adi")));
    EXPECT_EQ(form.value().records, 4);
    EXPECT_EQ(form.value().account, QStringLiteral("JA1ZZZ"));
    // Encoded and read back as a form parser does, the field is the same bytes again.
    EXPECT_EQ(demo::formField(netupload::formBody(form.value()), "ADIFData"), form.value().adifData);
}

struct FieldCase {
    const char* name;
    QByteArray value;    // between VALUE=" and the closing quotation mark
    QByteArray expected; // what is posted
};

class FieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldTest, ReferencesAndLineEndsAsABrowserSubmitsThem) {
    const QByteArray page =
        "<FORM METHOD=POST ACTION=\"https://a.example/\"><INPUT TYPE=HIDDEN NAME=\"ADIFData\" VALUE=\"" +
        GetParam().value + "\"><INPUT TYPE=SUBMIT VALUE=\"x\"></FORM>";
    const auto form = readUploadForm(page);
    ASSERT_TRUE(form.ok());
    EXPECT_EQ(form.value().adifData, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldTest,
    ::testing::Values(FieldCase{"NamedReferences", "a&amp;b&lt;c&gt;d&quot;e&apos;f", "a&b<c>d\"e'f"},
                      FieldCase{"DecimalAsciiReference", "&#38;&#60;", "&<"},
                      // Not a reference: kept as written, as a browser keeps it.
                      FieldCase{"StrayAmpersands", "a & b &x; &#; &#999999;", "a & b &x; &#; &#999999;"},
                      FieldCase{"EveryLineEndBecomesCrLf", "a\nb\rc\r\nd\n\re", "a\r\nb\r\nc\r\nd\r\n\r\ne"},
                      // Windows-31J double bytes whose second byte is a backslash or a bracket stay whole.
                      FieldCase{"DoubleBytesUntouched", "\x83\x5c\x95\x5c\x83\x7c", "\x83\x5c\x95\x5c\x83\x7c"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UploadFormTest, APageWithoutTheFormIsRefusedWithTheUsersMessage) {
    for (const QByteArray& page :
         {QByteArray(), QByteArray("<HTML><BODY>Result: 1 out of 1 records added</BODY></HTML>"),
          QByteArray("<FORM METHOD=POST ACTION=\"https://a.example/\"><INPUT TYPE=HIDDEN "
                     "NAME=\"ADIFData\" VALUE=\"cut short")}) {
        const auto form = readUploadForm(page);
        ASSERT_FALSE(form.ok()) << page.constData();
        EXPECT_NE(form.message().find(u"もう一度実行"), std::u16string::npos);
    }
}

TEST(UploadFormTest, TheBodyIsEncodedAsABrowserEncodesAForm) {
    netupload::UploadForm form;
    form.adifData = QByteArray("a b+c&d=e*f-g.h_i~j%\r\n\x82\xa0", 24);
    EXPECT_EQ(netupload::formBody(form), QByteArray("ADIFData=a+b%2Bc%26d%3De*f-g.h_i%7Ej%25%0D%0A%82%A0"));
}

TEST(UploadFormTest, NetworkErrorsAreToldInTheReplyReadersTerms) {
    using F = reply::LoadFailure;
    const struct {
        QNetworkReply::NetworkError error;
        int status;
        std::optional<F> expected;
    } cases[] = {
        {QNetworkReply::NoError, 200, std::nullopt},
        {QNetworkReply::NoError, 0, std::nullopt},
        {QNetworkReply::InternalServerError, 500, F::Http},
        {QNetworkReply::ContentNotFoundError, 404, F::Http},
        {QNetworkReply::ConnectionRefusedError, 0, F::Connection},
        {QNetworkReply::RemoteHostClosedError, 0, F::Connection},
        {QNetworkReply::HostNotFoundError, 0, F::HostNotFound},
        {QNetworkReply::OperationCanceledError, 0, F::TimedOut},
        {QNetworkReply::SslHandshakeFailedError, 0, F::Certificate},
        {QNetworkReply::ProtocolUnknownError, 0, F::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(netupload::loadFailureOf(c.error, c.status), c.expected) << c.error << " " << c.status;
    }
}

} // namespace
