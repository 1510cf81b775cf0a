/*
 * Builds the text through append, one test per option, so the order of the tests is the order of
 * the switches.
 */
#include "measure/ProbeSwitches.h"

namespace {

void append(std::string& text, const std::string& words) {
    // The blank goes only between switches: "-M do", then "-T 5", gives "-M do -T 5".
    if (!text.empty()) {
        text += ' ';
    }
    text += words;
}

} // namespace

std::string probeSwitches(const ProbeOptions& options, const std::string& source) {
    // A TTL or type of service set explicitly to its default leaves no switch.
    const ProbeOptions plain;
    std::string text;
    if (options.fragmentation == ProbeOptions::Fragmentation::Forbidden) {
        append(text, "-M do");
    }
    if (options.ttl != plain.ttl) {
        append(text, "-T " + std::to_string(options.ttl));
    }
    if (options.typeOfService != plain.typeOfService) {
        append(text, "-Q " + std::to_string(options.typeOfService));
    }
    if (!source.empty()) {
        append(text, "-I " + source);
    }
    // Any other family adds nothing.
    if (options.family == IpAddress::Family::V4) {
        append(text, "-4");
    } else if (options.family == IpAddress::Family::V6) {
        append(text, "-6");
    }
    return text;
}
