#pragma once

#include "engine/IpAddress.h"

#include <string>
#include <utility>

// What the status line says about the run, as a value: the window shows its text and may act on
// its kind (a refused socket gets the cure as a tooltip) without reading the text back.
struct RunStatus {
    enum class Kind {
        Empty,
        EnterHost,
        Resolving,
        Pinging,
        CannotResolve,
        NoPermission,
        Stopping,
        Stopped,
        CannotWrite,
    };

    Kind kind = Kind::Empty;
    // The address being pinged (Pinging).
    IpAddress address;
    // The file that could not be written (CannotWrite), as the user named it.
    std::string file;

    static RunStatus of(Kind kind) { return {kind, {}, {}}; }
    static RunStatus pinging(const IpAddress& address) { return {Kind::Pinging, address, {}}; }
    static RunStatus cannotWrite(std::string file) { return {Kind::CannotWrite, {}, std::move(file)}; }

    // The status line's text, with the one leading space of every text the window writes.
    std::string text() const;

    friend bool operator==(const RunStatus&, const RunStatus&) = default;
};
