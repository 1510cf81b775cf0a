// Each kernel test process gets a network namespace of its own (only lo, up) and a mount namespace
// in which /etc/hosts and /etc/resolv.conf are the test's own: names resolve the same everywhere
// and no lookup can leave the machine. Both must happen before any thread exists.
#include "tests/lab/fixture/LabNetwork.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool BindFile(const char* target, const char* contents) {
    char path[] = "/tmp/vardelo-engine-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return false;
    }
    const std::string text(contents);
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    const bool bound = written && mount(path, target, nullptr, MS_BIND, nullptr) == 0;
    unlink(path);
    return bound;
}

void UseOwnNameFiles() {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "own mount namespace unavailable; name tests that need it skip\n");
        return;
    }
    BindFile("/etc/hosts", "127.0.0.1 localhost\n::1 vardelo-ipv6-only.test\n127.0.0.1 xn--bcher-kva.test\n");
    // Loopback in a namespace of our own: a query gets a port-unreachable at once.
    BindFile("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
}

} // namespace

int main(int argc, char** argv) {
    if (const std::string error = LabNetwork::enterPrivateNamespace(); !error.empty()) {
        std::fprintf(stderr, "private network namespace unavailable: %s\n", error.c_str());
    } else {
        UseOwnNameFiles();
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
