/*
 * Splits a typed target into host and port, leaving port 0 when none was given. parse decides from
 * brackets and colons where the host ends, and withPort checks the port, keeping the host even
 * when it sets badPort.
 */
#include "measure/HostPort.h"

#include <algorithm>
#include <cctype>

namespace {

// The port after the last colon, or badPort when it is empty, holds other than digits, or lies
// outside 1 to 65535.
HostPort withPort(std::string_view host, std::string_view port) {
    HostPort target{std::string(host), 0, false};
    // Five digits at most keep std::stoi from overflowing; 99999 still reaches the range check,
    // and text that is not a number becomes 0 and fails there too.
    const bool digits =
        !port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char digit) {
            return std::isdigit(static_cast<unsigned char>(digit)) != 0;
        });
    const int value = digits ? std::stoi(std::string(port)) : 0;
    if (value < 1 || value > 65535) {
        target.badPort = true;
        return target;
    }
    target.port = static_cast<std::uint16_t>(value);
    return target;
}

} // namespace

HostPort HostPort::parse(std::string_view text) {
    // "[::1]:443" gives host ::1 and port 443. With no closing bracket, or anything but a colon
    // after it, the whole text stays the host.
    if (text.size() > 2 && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close != std::string_view::npos) {
            const std::string_view inside = text.substr(1, close - 1);
            const std::string_view rest = text.substr(close + 1);
            if (rest.empty()) {
                return HostPort{std::string(inside), 0, false};
            }
            if (rest.front() == ':') {
                return withPort(inside, rest.substr(1));
            }
        }
        return HostPort{std::string(text), 0, false};
    }
    const std::size_t colon = text.find(':');
    // Several colons without brackets mean a bare IPv6 address, which cannot be told apart from a
    // port, so ::1 stays whole.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
        return HostPort{std::string(text), 0, false};
    }
    return withPort(text.substr(0, colon), text.substr(colon + 1));
}
