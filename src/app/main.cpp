// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwin/module1.h"
#include "platform/core_dump.h"
#include "platform/engine_environment.h"
#include "ui/after_first_paint.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

#include <cstdio>

int main(int argc, char* argv[]) {
    // The password is in memory from the first opening on; no crash may write it to a core file.
    if (const auto disabled = platform::disableCoreDumps(); !disabled) {
        std::fprintf(stderr, "Ortolan: core dumps stay possible: %s\n",
                     QString::fromStdU16String(disabled.message()).toLocal8Bit().constData());
    }
    platform::prepareEngineEnvironment();
    QApplication app(argc, argv);
    platform::prepareEngineLoad();
    QApplication::setApplicationName(QStringLiteral("Ortolan"));
    // Decoding the icon's image takes a few milliseconds: the user sees the first window that much
    // sooner, and its icon right after. The reader is told the format: one left to find it out
    // loads every image format plugin installed to ask each (a few hundred kB that stay), though
    // Qt decodes PNG itself.
    ui::afterFirstPaint(&app, [] {
        QImageReader reader(QStringLiteral(":/ortolan/ortolan.png"), "png");
        reader.setAutoDetectImageFormat(false);
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(reader.read())));
    });

    Module1 module;
    if (!module.Main()) {
        return 0;
    }
    return app.exec();
}
