/*
 * Sets Qt's environment defaults before building the QApplication, which reads them, then runs the
 * tests while it lives.
 */
#include "tests/support/QtTestRun.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int runQtTests(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Outlives the application, so its folder is removed last.
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid()) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
