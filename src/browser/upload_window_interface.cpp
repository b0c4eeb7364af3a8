// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/upload_window_interface.h"

#include <algorithm>

namespace browser {

// Defined here, so that the class's meta-object and virtual table live in this library alone.
UploadWindow::~UploadWindow() = default;

void UploadWindow::setPaging(int pageCount, std::chrono::milliseconds minimumInterval) {
    m_pageCount = std::max(1, pageCount);
    m_minimumInterval = std::max(std::chrono::milliseconds(0), minimumInterval);
}

void UploadWindow::postNextPage(int pageNumber) {
    // Queued, so that the caller's handler of pageAnswered is not entered from within its own call.
    QMetaObject::invokeMethod(
        this,
        [this, pageNumber] {
            emit pageAnswered(pageNumber, reply::UploadOutcome{.kind = reply::UploadOutcome::Kind::NotPosted});
        },
        Qt::QueuedConnection);
}

void UploadWindow::setEarlierRefusals(const QList<EarlierRefusal>&) {}

} // namespace browser
