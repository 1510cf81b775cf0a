/*
 * Pins how the text of a host field becomes the host to resolve: blanks at both ends go, and so
 * does a pair of brackets around the whole, with the blanks inside it, but only when a colon
 * stands between them.
 */
#include "ui/HostFieldText.h"

#include <gtest/gtest.h>

namespace {

// name becomes part of the test's name, so it must be unique in the table and free of blanks and
// punctuation.
struct HostCase {
    const char* name;
    const char* field;
    const char* host;
};

class HostFieldText : public testing::TestWithParam<HostCase> {};

TEST_P(HostFieldText, GivesTheHostToResolve) {
    EXPECT_EQ(hostFromFieldText(QString::fromUtf8(GetParam().field)), QString::fromUtf8(GetParam().host));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostFieldText,
    testing::Values(
        HostCase{"PlainAddress", "127.0.0.1", "127.0.0.1"},
        HostCase{"PastedWithBlanks", " 127.0.0.1 ", "127.0.0.1"},
        HostCase{"TabsAndNewline", "\tlocalhost\n", "localhost"}, HostCase{"OnlyBlanksIsEmpty", "   ", ""},
        HostCase{"Empty", "", ""}, HostCase{"BracketedIpv6", "[::1]", "::1"},
        HostCase{"BracketedIpv6WithBlanks", " [ fe80::1%lo ] ", "fe80::1%lo"},
        HostCase{"BareIpv6", "::1", "::1"},
        HostCase{"BracketsWithoutColonKept", "[localhost]", "[localhost]"},
        HostCase{"EmptyBracketsKept", "[]", "[]"}, HostCase{"PortAfterBracketKept", "[::1]:80", "[::1]:80"},
        HostCase{"OneBracketKept", "[::1", "[::1"}, HostCase{"InnerBlanksKept", "my host", "my host"}),
    [](const testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

} // namespace
