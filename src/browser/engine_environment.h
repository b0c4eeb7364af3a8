#pragma once

namespace browser {

// Call before the QApplication is made. The web engine's sandbox cannot start for the root user
// (CI and containers run as root), so it is turned off for root only; a normal user keeps it.
// QTWEBENGINE_CHROMIUM_FLAGS is left as the user set it: users pass their own engine switches there.
void prepareEngineEnvironment();

} // namespace browser
