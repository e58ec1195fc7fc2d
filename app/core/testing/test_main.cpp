// GoogleTest main for the application's tests: the cases run inside a Qt application object so that
// event loops, timers, thread-pool results and QCoro resumptions behave as in the product.

#include <gtest/gtest.h>

#ifdef TAVRO_TEST_GUI
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef TAVRO_TEST_GUI
    // Also when CTest lists the cases, which happens without the test's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
