// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The upload page's form as a browser would post it, read straight from the page's bytes: the
// address it posts to and its one field, ADIFData, with what a user is shown of it.

#include "platform/result.h"
#include "reply/reply_reader.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <optional>

namespace netupload {

struct UploadForm {
    QString action;      // the form's ACTION: the service's import address
    QByteArray adifData; // the field's value as a browser sends it: Windows-31J, lines ended by CR LF
    int records = 0;     // ADIF records (<EOR> marks) in it
    QString account;     // the EQSL_USER value; the password is never read out of the field
};

// Reads the form out of the upload page's bytes (Windows-31J). The field's character references
// are resolved and its line ends made CR LF, as a browser does when it submits the form. Fails
// with the user's message when the page holds no such form.
platform::Result<UploadForm> readUploadForm(const QByteArray& page);

// The request's body: application/x-www-form-urlencoded, as a browser encodes the field.
QByteArray formBody(const UploadForm& form);

// Why a post failed, in the terms the reply reader tells; nothing for a post that succeeded.
// httpStatus is the answer's status, 0 when there was none.
std::optional<reply::LoadFailure> loadFailureOf(QNetworkReply::NetworkError error, int httpStatus);

} // namespace netupload
