#include "tests/lab/fixture/LabNetwork.h"
#include "tests/lab/fixture/SilentNameserver.h"
#include "tests/support/QtTestRun.h"

#include <cstdio>
#include <string>

// The lab's main for tests that drive the window: the private network namespace, a private
// /etc/hosts that names the lab host (a name for each family and one for both) and a private resolv.conf that
// asks the lab's nameserver (it answers nothing, and is only there while a test keeps it), all before Qt
// starts any thread, then the same test run as the project's other widget tests.
int main(int argc, char** argv) {
    if (const std::string error = LabNetwork::enterPrivateNamespace(); !error.empty()) {
        std::fprintf(stderr, "network lab unavailable: %s\n", error.c_str());
    } else if (const std::string hostsError = LabNetwork::overlayLabHostsFile(); !hostsError.empty()) {
        std::fprintf(stderr, "lab host name unavailable: %s\n", hostsError.c_str());
    } else if (const std::string resolverError =
                   LabNetwork::overlayFile("/etc/resolv.conf", SilentNameserver::resolverConfig());
               !resolverError.empty()) {
        std::fprintf(stderr, "lab nameserver unavailable: %s\n", resolverError.c_str());
    }
    return runQtTests(argc, argv);
}
