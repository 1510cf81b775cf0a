#pragma once

#include "engine/IpAddress.h"
#include "measure/PathMtuSearch.h"

#include <optional>
#include <vector>

// What a path's MTU measurements, one after the other, tell of it: the MTU known, whether the
// path is a black hole for bigger packets, and when either changes. A measurement that could not
// measure (the host silent, an error) leaves everything as it was; the first one that does sets
// the MTU without calling it a change. Pure logic.
class PathMtuTracker {
public:
    struct Change {
        enum class Kind {
            // The MTU moved from oldMtu to newMtu; reporterAddress is the router whose "packet
            // too big" named the new edge, none when probes found it by silence.
            Mtu,
            // Packets above newMtu began to vanish without a "packet too big".
            BlackHoleStarted,
            // They no longer do.
            BlackHoleEnded,
        };
        Kind kind = Kind::Mtu;
        int oldMtu = 0;
        int newMtu = 0;
        IpAddress reporterAddress;
        bool operator==(const Change&) const = default;
    };

    // The changes this measurement makes, the MTU's first.
    std::vector<Change> add(const PathMtuSearch::Measurement& measurement);

    std::optional<int> mtu() const { return mtu_; }
    // How many measurements were added, those that measured nothing too.
    int measurements() const { return measurements_; }
    bool blackHole() const { return blackHole_; }
    // The router that reported the MTU known, when one did.
    const IpAddress& reporterAddress() const { return reporterAddress_; }

private:
    std::optional<int> mtu_;
    bool blackHole_ = false;
    IpAddress reporterAddress_;
    int measurements_ = 0;
};
