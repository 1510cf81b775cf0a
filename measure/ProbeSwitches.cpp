#include "measure/ProbeSwitches.h"

#include <algorithm>

namespace {

void append(std::string& text, const std::string& words) {
    if (!text.empty()) {
        text += ' ';
    }
    text += words;
}

std::string quotedWhereNeeded(const std::string& value) {
    const bool plain = !value.empty() && std::none_of(value.begin(), value.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '"' || c == '\\';
    });
    if (plain) {
        return value;
    }
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

std::string probeSwitches(const ProbeOptions& options, const std::string& source) {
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
        append(text, "-I " + quotedWhereNeeded(source));
    }
    if (options.family == IpAddress::Family::V4) {
        append(text, "-4");
    } else if (options.family == IpAddress::Family::V6) {
        append(text, "-6");
    }
    return text;
}
