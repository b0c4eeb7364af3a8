// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/upload_page.h"

#include "convert/adif_writer.h"
#include "convert/service_profile.h"
#include "convert/text_util.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "service/service.h"

#include <cstdint>
#include <vector>

namespace convert {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr AdifDestination kPage = AdifDestination::PageAttribute;

// Fixed page texts. Those with Japanese are encoded on the way out like every other text.
constexpr std::u16string_view kHeadingStart = u"<HTML><BODY bgcolor=\"#ffff80\"><CENTER><HEAD><B><FONT SIZE=+2>";
constexpr std::u16string_view kHeadingRest =
    u"へデータをアップロードします。</FONT></B></HEAD></CENTER><BR><BR>"
    u"<CENTER>下のボタンをクリックし、結果が表示されるまでお待ち下さい。</CENTER><BR>"
    u"<CENTER>警告・エラー等の表示だった場合、確認の上必要に応じて再度アップロードして下さい。</CENTER><BR><BR>"
    u"<CENTER>*****\u3000ただし結果表示は英語です。自力翻訳願います(^^;)\u3000******</CENTER>";
constexpr std::string_view kFormStart = "<FORM METHOD=POST ACTION=\"";
constexpr std::string_view kFieldStart = "\"><INPUT TYPE=HIDDEN NAME=\"ADIFData\" VALUE=\"";
constexpr std::u16string_view kLastLine =
    u"\"><BR><CENTER><INPUT TYPE=SUBMIT VALUE=\"アップロード開始\"></CENTER></FORM></BODY></HTML>";

// Appends one of the fixed texts, whose characters all have a Windows-31J form.
void appendFixed(ByteBuffer& page, std::u16string_view text) {
    page.append(platform::encodeWindows31J(text).value_or(std::string()));
}

// htm_edit1: the heading and the start of the form, its field and the upload's first line.
void appendHeading(ByteBuffer& page, std::string_view uploadAddress) {
    appendFixed(page, kHeadingStart);
    appendFixed(page, service::kServiceName);
    appendFixed(page, kHeadingRest);
    page.append(kLineEnd);
    page.append(kFormStart);
    appendEscaped(page, uploadAddress, kPage);
    page.append(kFieldStart);
    page.append(service_profile::kUploadStart);
    page.append(kLineEnd);
}

void appendAccount(ByteBuffer& page, const AdifAccount& account) {
    appendAdifField(page, {service_profile::kUserTag, account.user}, kPage);
    page.append(kLineEnd);
    appendAdifField(page, {service_profile::kPasswordTag, account.password}, kPage);
    page.append(kLineEnd);
}

// A line for each record, every one formatted before anything reaches the disk. Gives where each
// line ends, for the progress, or the refusal of the first record that cannot be uploaded.
platform::Result<std::vector<std::size_t>> appendRecords(ByteBuffer& page, std::span<const LogRec> records,
                                                         QsoFields& fields) {
    std::vector<std::size_t> lineEnds;
    lineEnds.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto record = fields.formatRecord(records[i], static_cast<std::int32_t>(i + 1));
        if (!record) {
            return record.failure();
        }
        appendAdifRecord(page, *record.value(), kPage);
        page.append(kLineEnd);
        lineEnds.push_back(page.size());
    }
    return lineEnds;
}

// Writes page to strHtmFile, calling onRecord as each record's line reaches the file.
platform::Result<void> replacePage(const ByteBuffer& page, const std::vector<std::size_t>& lineEnds,
                                   const std::u16string& strHtmFile, const RecordWritten& onRecord) {
    const auto path = platform::pathFromText(strHtmFile);
    if (!path || strHtmFile.empty()) {
        return nothingWritten(u"アップロードページ" + strHtmFile +
                              u"を作成できません（ファイル名が正しくありません）。");
    }
    std::size_t reported = 0;
    auto progress = [&](std::size_t written) {
        while (reported < lineEnds.size() && lineEnds[reported] <= written) {
            ++reported;
            if (onRecord) {
                onRecord(static_cast<std::int32_t>(reported));
            }
        }
    };
    if (const auto written = platform::replaceFile(*path, page.bytes(), progress); !written) {
        return nothingWritten(u"アップロードページ" + strHtmFile + u"を作成できません（" + written.message() + u"）。");
    }
    return {};
}

} // namespace

platform::Result<void> writeUploadPage(std::span<const LogRec> records, QsoFields& fields, const std::u16string& strUsr,
                                       const std::u16string& strPwd, const std::u16string& strHtmFile,
                                       std::string_view uploadAddress, const RecordWritten& onRecord) {
    const auto account = fields.formatAccount(strUsr, strPwd);
    if (!account) {
        return nothingWritten(account.message());
    }
    // Reserved so that a page of ordinary records is never moved while it grows.
    ByteBuffer page(1024 + records.size() * 512);
    appendHeading(page, uploadAddress);
    appendAccount(page, account.value());
    const auto lineEnds = appendRecords(page, records, fields);
    if (!lineEnds) {
        return nothingWritten(lineEnds.message());
    }
    // htm_edit2: the end of the field and the button.
    appendFixed(page, kLastLine);
    page.append(kLineEnd);
    return replacePage(page, lineEnds.value(), strHtmFile, onRecord);
}

} // namespace convert
