#include "browser/engine_environment.h"

#include <QCoreApplication>
#include <cstdlib>
#include <unistd.h>

namespace browser {

void prepareEngineEnvironment() {
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    // The engine shares its GL contexts with the widgets; it must be told before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace browser
