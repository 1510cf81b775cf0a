#pragma once

#include "engine/IpAddress.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The names of addresses (a path's routers), looked up in the background and kept. Asking never
// waits: it gives what is known and starts a lookup when there is room for one. A lookup runs on a
// thread of its own that nobody waits for, since the resolver cannot be interrupted; at most
// Limits::inFlight run at once, those that outlived their time included, so a resolver that never
// answers holds a few threads, never more. An address whose lookup took longer than its time, or
// failed, counts as one without a name; an answer that comes late still gives it its name.
class AddressNames {
public:
    using Clock = std::chrono::steady_clock;
    // The name of an address, or nothing when it has none; may block for as long as the resolver
    // takes.
    using Lookup = std::function<std::optional<std::string>(const IpAddress& address)>;
    struct Limits {
        int inFlight = 4;
        std::chrono::milliseconds time{5000};
        // The most addresses kept; the one asked for least recently goes first.
        std::size_t kept = 1024;
    };
    enum class State { Looking, Named, Unnamed };
    struct Name {
        State state = State::Looking;
        // The name once Named, empty otherwise.
        std::string text;
    };

    explicit AddressNames(Lookup lookup, Limits limits);
    AddressNames(Lookup lookup) : AddressNames(std::move(lookup), Limits{}) {}
    // The process's, through the system's resolver (/etc/hosts, then DNS as nsswitch.conf says).
    // Never destroyed: lookups may still be running at exit.
    static AddressNames& process();

    // What is known of the name of address at now; the first ask starts its lookup, or a later
    // one when all Limits::inFlight are taken.
    Name name(const IpAddress& address, Clock::time_point now = Clock::now());
    // Lookups whose threads are still running, timed out or not.
    int running() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The name the system's resolver gives the address (getnameinfo, a name required), or nothing.
std::optional<std::string> resolverNameOf(const IpAddress& address);
