#include "tests/lab/fixture/LabNetwork.h"

#include <cstdio>
#include <gtest/gtest.h>

// Enters the process's own network namespace, and a private /etc/hosts that names the lab host,
// before gtest or anything else can start a thread; when that is refused the lab tests skip and
// say why.
int main(int argc, char** argv) {
    if (const std::string error = LabNetwork::enterPrivateNamespace(); !error.empty()) {
        std::fprintf(stderr, "network lab unavailable: %s\n", error.c_str());
    } else if (const std::string hostsError = LabNetwork::overlayLabHostsFile(); !hostsError.empty()) {
        std::fprintf(stderr, "lab host name unavailable: %s\n", hostsError.c_str());
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
