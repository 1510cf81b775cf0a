/*
 * Checks the status line text for a socket error number, one table row per test. Each row goes
 * through the same comparison, and the address family is part of the input because the same error
 * can read differently for IPv4 and IPv6.
 */
#include "measure/SocketFailureText.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace {

using Family = IpAddress::Family;

struct TextCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters and digits.
    const char* name;
    int error;
    Family family;
    const char* text;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its
    // raw bytes.
    friend void PrintTo(const TextCase& row, std::ostream* out) { *out << row.name; }
};

class SocketFailureTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(SocketFailureTextTest, SaysTheCauseInTheStatusLinesStyle) {
    EXPECT_EQ(SocketFailureText::text(GetParam().error, GetParam().family), GetParam().text);
}

// The leading space belongs to each expected text. EAFNOSUPPORT and EADDRNOTAVAIL appear with both
// families: for IPv6 they share one text, for IPv4 each has its own. The last two rows cover the
// fallback, which gives the error's symbolic name where there is one (EIO) and the bare number
// otherwise (100000).
INSTANTIATE_TEST_SUITE_P(
    Errors, SocketFailureTextTest,
    ::testing::Values(
        TextCase{"PermissionFromTheRawSocket", EPERM, Family::V4, " No permission to send ICMP"},
        TextCase{"PermissionFromTheDatagramSocket", EACCES, Family::V6, " No permission to send ICMP"},
        TextCase{"KernelWithoutIpv6", EAFNOSUPPORT, Family::V6, " IPv6 is switched off on this machine"},
        TextCase{"Ipv6SwitchedOffAtRunTime", EADDRNOTAVAIL, Family::V6,
                 " IPv6 is switched off on this machine"},
        TextCase{"KernelWithoutIpv4", EAFNOSUPPORT, Family::V4, " Address family not supported"},
        TextCase{"NoIpv4Address", EADDRNOTAVAIL, Family::V4, " No IPv4 address to send from"},
        TextCase{"ProcessOutOfDescriptors", EMFILE, Family::V4, " Too many open files"},
        TextCase{"SystemOutOfDescriptors", ENFILE, Family::V6, " Too many open files on this machine"},
        TextCase{"OutOfBuffers", ENOBUFS, Family::V4, " Not enough memory for a socket"},
        TextCase{"OutOfMemory", ENOMEM, Family::V4, " Not enough memory for a socket"},
        TextCase{"NoIcmpSockets", EPROTONOSUPPORT, Family::V4, " This kernel has no ICMP sockets"},
        TextCase{"HelperSilent", ETIMEDOUT, Family::V4, " The ICMP helper did not answer"},
        TextCase{"HelperGarbled", EPROTO, Family::V6, " The ICMP helper did not work"},
        TextCase{"HelperOfAnotherVersion", ENOEXEC, Family::V4,
                 " The ICMP helper belongs to another version"},
        TextCase{"AnythingElseByItsName", EIO, Family::V4, " Cannot send ICMP (EIO)"},
        TextCase{"UnknownNumber", 100000, Family::V4, " Cannot send ICMP (error 100000)"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
