#pragma once

#include "engine/IpAddress.h"

#include <cstdint>
#include <optional>

// One measurement of a path's MTU: which IP packet sizes to send with fragmentation forbidden,
// one after the other, and what the answers make of it. The first probe is the largest size the
// way out allows; a router's "packet too big" names the MTU of its next link, and the search goes
// straight there; without one it bisects between the largest size that was answered and the
// smallest that was not. A probe that vanishes is sent once more before it counts, so that one
// lost echo, or a router's answer held back by its rate limit, does not pass for the MTU's edge.
// Pure logic: the caller sends, and tells each outcome in turn.
class PathMtuSearch {
public:
    // Probes one measurement may take at most, the repeats included.
    static constexpr int MaximumProbes = 40;
    // How many probes of one size must vanish before that size counts as not getting through.
    static constexpr int VanishedTries = 2;
    // IPv4 (RFC 791): every host takes a datagram of 576 bytes, and no link is below 68.
    static constexpr int SmallV4 = 576;
    static constexpr int MinimumV4 = 68;
    // IPv6 (RFC 8200): no link is below 1280.
    static constexpr int MinimumV6 = 1280;

    // What came back for one probe.
    struct Outcome {
        enum class Kind {
            // The host's echo reply.
            Answered,
            // A router's "packet too big" (IPv4: fragmentation needed), naming its next link's
            // MTU where it did (0: it did not).
            TooBig,
            // The kernel refused the send: larger than the interface it leaves by.
            RefusedLocally,
            // Nothing in time.
            Vanished,
            // Any other error (unreachable, prohibited, ...): the host cannot be measured now.
            Unreachable,
        };
        Kind kind = Kind::Vanished;
        std::uint32_t mtu = 0;
        IpAddress reporterAddress;
    };

    struct Measurement {
        // The largest packet that got through; none when the path could not be measured (even
        // the small probes got no answer, or an error came back).
        std::optional<int> mtu;
        // The router whose "packet too big" marked the edge above the MTU; none when no router
        // said so.
        IpAddress reporterAddress;
        // Packets above the MTU vanish without a word while smaller ones answer: a router drops
        // them and its "packet too big" never comes (or is dropped on the way back).
        bool blackHole = false;
    };

    // family sets the smallest sizes; largest is the way out's MTU (the interface's), at least
    // the family's minimum. expected: the MTU the last measurement found, tried (and one byte
    // more) before bisecting where no router speaks, so that a black hole that stays where it
    // was is measured again in a few probes, not a bisection's many.
    PathMtuSearch(IpAddress::Family family, int largest, std::optional<int> expected = std::nullopt);

    // The size of the next probe; none once the measurement is done.
    std::optional<int> nextSize() const;
    // The probe of size (the one nextSize gave) met outcome.
    void record(int size, const Outcome& outcome);
    // What the probes so far make of the path: final once nextSize gives none.
    Measurement measurement() const;
    int probesSent() const { return probes_; }

private:
    int minimum_ = MinimumV4;
    int small_ = SmallV4;
    int largest_ = MinimumV4;
    std::optional<int> expected_;
    int probes_ = 0;
    // The largest size answered, the smallest that did not get through and how it failed.
    std::optional<int> passed_;
    int failed_ = 0;
    bool failedSilently_ = false;
    IpAddress failedReporter_;
    // A size a router named, to be probed next while it lies between the two.
    std::optional<int> hint_;
    // A size that vanished, and how often, until it is tried VanishedTries times.
    std::optional<int> retry_;
    int vanished_ = 0;
    bool unreachable_ = false;
};
