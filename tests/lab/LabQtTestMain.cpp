#include "tests/lab/fixture/LabAddresses.h"
#include "tests/lab/fixture/LabNetwork.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

// The lab's main for tests that drive the window: the private network namespace and a private
// /etc/hosts that names the lab host, both before Qt starts any thread, then the offscreen
// platform as in the project's other widget tests.
int main(int argc, char** argv) {
    if (const std::string error = LabNetwork::enterPrivateNamespace(); !error.empty()) {
        std::fprintf(stderr, "network lab unavailable: %s\n", error.c_str());
    } else if (const std::string hostsError =
                   LabNetwork::overlayHostsFile(std::string("127.0.0.1 localhost\n") + LabAddresses::Host +
                                                " " + LabAddresses::HostName + "\n");
               !hostsError.empty()) {
        std::fprintf(stderr, "lab host name unavailable: %s\n", hostsError.c_str());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid()) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
