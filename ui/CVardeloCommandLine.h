#pragma once

#include "cli/CliArguments.h"
#include "engine/ProbeOptions.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// The program's arguments: a host, and the switches b (payload size), i (interval), n (request
// count), u (1: round trips in fractions of a millisecond, 0: whole milliseconds), o (the file
// to record results to), r (a recording to review), e (the program to run on events), a (1:
// notify the desktop of events, 0: not), s (the slow threshold in ms), l (the lossy threshold
// in percent), M (do: echoes may not be fragmented, dont: they may), T (the TTL or hop limit,
// 1 to 255), t (1: run the host's path, every hop a target, 0: the host alone), H (how often
// each hop of a path is probed, in seconds with tenths, held within 0.2 to 60), P (1: watch
// the path MTU in the background, 0: not), Q (the type of
// service, 0 to 255), I (the source address probes are sent from, or the interface they leave
// by) and the long switch --metrics ([ADDRESS:]PORT to serve the run's metrics at, on loopback
// unless an address is given), each taking the next argument as its value; and 4 and 6, which
// take none, for a name pinged at its IPv4 or its IPv6 address only. Nothing here
// stops the program: what it cannot use it ignores, and a value that is not a number reads as 0. An
// unknown switch and a switch left without its value are told in warnings(), one line each, for
// standard error.
class CVardeloCommandLine {
public:
    enum class ArgumentKind { Plain, Switch };

    // A switch name that is not one character long; it matches no switch, so the plain
    // argument after it is ignored rather than taken as the host.
    static constexpr char16_t LongSwitchName = 10;
    // The long switch --metrics, as ParseParam gets it ("-metrics").
    static constexpr char16_t MetricsSwitchName = 11;

    // One argument, in order. A switch comes without its leading '-' or '/'.
    void ParseParam(const QString& text, ArgumentKind kind);

    // Every argument in order, the program itself not included: an argument that begins with
    // '-' or '/' is a switch named by the rest of it, any other is plain; only the argument after
    // the switch o, r or e is always plain, being a file name.
    void ParseCommandLine(const QStringList& arguments);

    // Empty, or 0, when not given.
    const QString& host() const { return host_; }
    // Already clamped to 10..5000 when given.
    std::int32_t interval() const { return interval_; }
    std::int32_t requestCount() const { return requestCount_; }
    std::int32_t packetSize() const { return packetSize_; }
    // 1 or 0 as given with u; -1 when not given or given another value.
    std::int32_t fractions() const { return fractions_; }
    // The recording file as given; empty when not given.
    const QString& recordFile() const { return recordFile_; }
    // The program to run on events as given; empty when not given.
    const QString& eventProgram() const { return eventProgram_; }
    // 1 or 0 as given with a; -1 when not given or given another value.
    std::int32_t notifyOnEvents() const { return notifyOnEvents_; }
    // Replies slower than this many milliseconds are slow: 1 to 60000, 0 when not given (or given
    // 0 or less, which leaves slow events off).
    std::int32_t slowThreshold() const { return slowThreshold_; }
    // A loss over the last minute above this many percent is lossy: 0 to 99.9, with a decimal
    // point for tenths ("2.5"); none when not given.
    std::optional<double> lossThreshold() const { return lossThreshold_; }
    // The probes' options as M, T, Q, 4 and 6 gave them; the defaults where not given or given a value
    // that is none of theirs (told in warnings()).
    const ProbeOptions& probeOptions() const { return probeOptions_; }
    // 1 or 0 as given with t; -1 when not given or given another value.
    std::int32_t tracePath() const { return tracePath_; }
    // The hop interval H gave, in ms, already held within 200 to 60000; none when not given.
    std::optional<std::int32_t> hopInterval() const { return hopInterval_; }
    // 1 or 0 as given with P; -1 when not given or given another value.
    std::int32_t watchPathMtu() const { return watchPathMtu_; }
    // The source address or the interface named with I; empty when not given.
    const QString& probeSource() const { return probeSource_; }
    // Where to serve the run's metrics, as --metrics gave it; none when not given or given a value
    // that is no [ADDRESS:]PORT (told in warnings()).
    const std::optional<CliArguments::ListenAddress>& metricsAddress() const { return metricsAddress_; }
    // The recording to review as given; empty when not given.
    const QString& reviewFile() const { return reviewFile_; }
    // One line each, without the line end, in the order the arguments came.
    const QStringList& warnings() const { return warnings_; }

private:
    static bool isKnownSwitch(char16_t name);
    void warnIfValueMissing();
    static QString switchName(char16_t name);

    char16_t pendingSwitch_ = 0;
    QString host_;
    std::int32_t interval_ = 0;
    std::int32_t requestCount_ = 0;
    std::int32_t packetSize_ = 0;
    std::int32_t fractions_ = -1;
    QString recordFile_;
    QString eventProgram_;
    std::int32_t notifyOnEvents_ = -1;
    std::int32_t slowThreshold_ = 0;
    std::optional<double> lossThreshold_;
    std::int32_t tracePath_ = -1;
    std::optional<std::int32_t> hopInterval_;
    std::int32_t watchPathMtu_ = -1;
    QString reviewFile_;
    ProbeOptions probeOptions_;
    QString probeSource_;
    std::optional<CliArguments::ListenAddress> metricsAddress_;
    QStringList warnings_;
};
