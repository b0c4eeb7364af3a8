// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwin/module1.h"

#include "service/service.h"
#include "mainwin/cls_progress_bar.h"
#include "mainwin/frmstartftp.h"
#include "mainwin/upload_window.h"
#include "platform/dialup.h"
#include "platform/instance.h"

Module1::Module1()
    : uploadAddress(service::kUploadAddress), anotherInstanceRunning(&platform::anotherInstanceRunning),
      hangUpDialup(&platform::hangUpDialup), openUploadWindow(&::openUploadWindow),
      preloadUploadWindow(&::preloadUploadWindow) {}

Module1::~Module1() = default;

frmstartftp* Module1::Main() {
    auto* window = new frmstartftp(*this);
    if (!window->Form_Load()) {
        delete window;
        return nullptr;
    }
    return window;
}
