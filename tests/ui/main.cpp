#include <gtest/gtest.h>

#include <QApplication>

// Real windows need a display: Xvfb where DISPLAY is set, else Qt's offscreen platform. Listing
// the tests needs none, so the build can discover them before any display runs.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
