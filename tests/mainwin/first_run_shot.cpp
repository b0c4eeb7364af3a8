// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the question of an account's first run over a long log and saves a picture of it to the
// file named by the first argument (run it on a display, e.g. xvfb-run). Touches no file but that.

#include "mainwin/first_run_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    int rc = 1;
    QTimer::singleShot(500, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            rc = box->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
            box->reject();
        }
    });
    (void)askFirstRun(nullptr, 12345, 7, QStringLiteral("JA1ABC"));
    return rc;
}
