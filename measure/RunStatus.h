#pragma once

#include "engine/IpAddress.h"
#include "engine/ProbeOptions.h"
#include "engine/SocketAccess.h"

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
        // The socket could not open for another reason than permission; error says which.
        SocketFailed,
        Stopping,
        Stopped,
        CannotWrite,
        // A recording is shown in place of a run (file).
        Reviewing,
        // An IPv6 link-local address was given without its interface (detail: the host).
        NeedsInterface,
        // A target names a TCP port that is none (detail: the target as written).
        BadPort,
        // The interface probes are to leave by does not exist here (detail: its name).
        NoInterface,
        // The source address probes are to be sent from is none of this machine's (detail: as
        // given).
        NoSourceAddress,
        // The kernel refused one of the run's probe options (option) when its socket was set up,
        // for error; detail: the option's value, address: the one to be pinged. Nothing was sent.
        OptionRefused,
        // A recording could not be read (file); detail says where and why.
        CannotRead,
        // The helper the run sent through went away (detail says how); the run has ended.
        HelperEnded,
        // The program to run on events cannot be run (file), detail says why.
        CannotRun,
        // Events were dropped because the program run on them (file) falls behind.
        EventsDropped,
        // The run's metrics cannot be served; detail says why. The run itself goes on.
        NoMetrics,
    };

    Kind kind = Kind::Empty;
    // The address being pinged (Pinging), or that could not be (SocketFailed).
    IpAddress address;
    // The file that could not be written (CannotWrite), is reviewed (Reviewing) or could not be
    // read (CannotRead), as the user named it.
    std::string file;
    // The error number that kept the socket from opening (SocketFailed).
    int error = 0;
    // What is wrong with a file that could not be read, "line 3: ..." (CannotRead), or how the
    // helper went away, "killed by signal 9 (SIGKILL)" (HelperEnded).
    std::string detail;
    RefusedOption option = RefusedOption::None;

    static RunStatus of(Kind kind) { return {kind, {}, {}, 0, {}}; }
    static RunStatus helperEnded(const HelperEnd& end);
    static RunStatus cannotRun(std::string file, std::string detail) {
        return {Kind::CannotRun, {}, std::move(file), 0, std::move(detail)};
    }
    static RunStatus eventsDropped(std::string file) {
        return {Kind::EventsDropped, {}, std::move(file), 0, {}};
    }
    static RunStatus noMetrics(std::string detail) { return {Kind::NoMetrics, {}, {}, 0, std::move(detail)}; }
    static RunStatus pinging(const IpAddress& address) { return {Kind::Pinging, address, {}, 0, {}}; }
    // Pinging, while ICMP errors come instead of replies: what the newest one said
    // ("network unreachable from 198.18.41.254"), after the address.
    static RunStatus pingingUnanswered(const IpAddress& address, std::string answer) {
        return {Kind::Pinging, address, {}, 0, std::move(answer)};
    }
    static RunStatus cannotWrite(std::string file) { return {Kind::CannotWrite, {}, std::move(file), 0, {}}; }
    static RunStatus needsInterface(std::string host) {
        return {Kind::NeedsInterface, {}, {}, 0, std::move(host)};
    }
    static RunStatus badPort(std::string target) { return {Kind::BadPort, {}, {}, 0, std::move(target)}; }
    static RunStatus noInterface(std::string name) { return {Kind::NoInterface, {}, {}, 0, std::move(name)}; }
    static RunStatus noSourceAddress(std::string address) {
        return {Kind::NoSourceAddress, {}, {}, 0, std::move(address)};
    }
    static RunStatus optionRefused(RefusedOption option, int error, const IpAddress& address,
                                   const ProbeOptions& options);
    static RunStatus reviewing(std::string file) { return {Kind::Reviewing, {}, std::move(file), 0, {}}; }
    static RunStatus cannotRead(std::string file, std::string detail) {
        return {Kind::CannotRead, {}, std::move(file), 0, std::move(detail)};
    }
    // address: the one the run was to ping; some errors are about its family.
    static RunStatus socketFailed(int error, const IpAddress& address) {
        return {Kind::SocketFailed, address, {}, error, {}};
    }

    // The status line's text, with the one leading space of every text the window writes.
    std::string text() const;

    friend bool operator==(const RunStatus&, const RunStatus&) = default;

private:
    std::string optionRefusedText() const;
};
