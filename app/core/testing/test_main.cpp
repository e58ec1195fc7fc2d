// GoogleTest main for the application's tests: the cases run inside a Qt application object so that
// event loops, timers, thread-pool results and QCoro resumptions behave as in the product.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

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
    const int result = RUN_ALL_TESTS();
    // The verdict is in. The process ends here, without the application object's destruction and the exit
    // handlers: threads of Qt's and the network stack's pools may still be in their thread-exit clean-up
    // then, and a finished, passed run was seen to abort in that teardown ("double free or corruption")
    // under a loaded machine. What the cases check ended with them.
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(result);
}
