// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin's root object: the main window loads the plugin and makes its upload windows here.

#include "browser/upload_window_interface.h"
#include "netupload/frmupload.h"

#include <QObject>

namespace netupload {

class UploadWindowPlugin : public QObject, public browser::UploadWindowFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ORTOLAN_UPLOAD_WINDOW_FACTORY_IID)
    Q_INTERFACES(browser::UploadWindowFactory)

public:
    browser::UploadWindow* openUploadWindow(const QString& pageFile, const QString& uploadAddress,
                                            const QString& startingAddress) override {
        auto* window = new frmUpload(pageFile, uploadAddress);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        window->openPage(startingAddress);
        return window;
    }
};

} // namespace netupload

#include "upload_window_plugin.moc"
