#include <QApplication>
#include <gtest/gtest.h>

// The window tests need one QApplication for the whole run, made before any widget. CTest sets
// the offscreen platform; the build's test discovery runs this program without it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
