/*
 * Runs a PingRun from the command line: a loop ticks it at a fixed period until the stop
 * descriptor is readable, a failure ends the run, the output closes or the run is over. Listeners
 * set in the constructor put results and events into pending_; once per tick writeOut sorts them,
 * lets output_ turn them into text and writes that to outputFd_. Metrics and the event program are
 * served straight from the listeners and do not wait for the lines. After the loop, run() drains
 * what is left, adds the summary and picks the exit code.
 */
#include "cli/CliRun.h"

#include "cli/JsonLines.h"
#include "cli/MetricsServer.h"
#include "cli/TextLines.h"
#include "measure/EventHook.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

// fail() puts its own space before the message, so a status text that begins with one would show
// two.
std::string withoutLeadingSpace(std::string text) {
    if (!text.empty() && text.front() == ' ') {
        text.erase(0, 1);
    }
    return text;
}

} // namespace

// Applies all settings before run() starts anything. The listeners are registered here, while
// metricsServer_ and eventHook_ are filled only by run(), which is why the listeners test them on
// each call.
CliRun::CliRun(const CliArguments& arguments, int outputFd, int stopFd, ProbeSourceFactory makeProbeSource)
    : arguments_(arguments), outputFd_(outputFd), stopFd_(stopFd), run_(*this, std::move(makeProbeSource)) {
    run_.setPathTracing(arguments.tracePath);
    if (arguments.jsonLines) {
        output_ = std::make_unique<JsonLines>(arguments.tracePath ? JsonLines::Hops::Traced
                                                                  : JsonLines::Hops::Absent);
    } else {
        output_ = std::make_unique<TextLines>(
            arguments.display, arguments.hosts.size() > 1, arguments.payloadSize, arguments.interval,
            arguments.tracePath ? std::optional<std::int32_t>(run_.hopInterval()) : std::nullopt);
    }
    run_.SetSettings(arguments.interval, arguments.payloadSize);
    run_.setRequestLimit(arguments.requestCount);
    run_.setDisplay(arguments.display);
    run_.setProbeOptions(arguments.probeOptions);
    run_.setProbeSource(arguments.probeSource);
    run_.setPathMtuWatching(arguments.watchPathMtu);
    EventDetector::Thresholds thresholds;
    if (arguments.slowThresholdMilliseconds) {
        // Milliseconds to microseconds: 250 becomes 250000. Without the switch, the detector's own
        // default stays.
        thresholds.slowAboveMicroseconds = std::int64_t{*arguments.slowThresholdMilliseconds} * 1000;
    }
    if (arguments.lossThresholdPercent) {
        // Percent to a share: 2.5 becomes 0.025.
        thresholds.lossAbove = *arguments.lossThresholdPercent / 100.0;
    }
    run_.setEventThresholds(thresholds);
    if (!arguments.recordFile.empty()) {
        run_.setRecordFile(arguments.recordFile);
    }
    // Counts the results for the metrics at once and queues one line for each. A batch with
    // firstSequence 41 and three results is numbered 41, 42 and 43; a hop's lines keep the hop's
    // own numbers although they point to the host's target.
    run_.addResultListener([this](const TargetRun& target, std::int64_t firstSequence,
                                  std::span<const PingResult> results) {
        const std::optional<int> hop = target.hopTtl();
        if (metricsServer_) {
            metrics_.count(targetIndex(target), target.addressText(), results, hop);
        }
        // A hop's target may go within the tick (a path that got shorter); its lines go with
        // the host's, which stays for the whole run.
        const TargetRun* source = hop ? &run_.target(0) : &target;
        const std::string address = target.address().isNone() ? std::string() : target.address().toString();
        std::int64_t sequence = firstSequence;
        for (const PingResult& result : results) {
            pending_.push_back({result.sendTime, source, sequence++, result, std::nullopt, hop,
                                hop ? PingRun::hopRowAddress(result, address) : std::string()});
        }
    });
    run_.addEventListener([this](const EventReport& report) {
        // After the result that started or ended it.
        const RunEvent& event = report.event;
        // An ended event is placed at its end time if it has one, any other change at the event's
        // last time. tellPending sorts by this time.
        const std::int64_t time = report.change == EventDetector::Change::Kind::Ended && event.endTime
                                      ? *event.endTime
                                      : event.lastTime;
        // Events carry no target, so whoever reads pending_ has to test event before following the
        // pointer.
        pending_.push_back({time, nullptr, 0, {}, report, std::nullopt, {}});
        if (metricsServer_) {
            metrics_.eventChanged(targetIndex(report), report.change, report.event);
        }
        if (eventHook_) {
            eventHook_->run(report);
        }
    });
}

CliRun::~CliRun() = default;

// The last index is returned without comparing: with three targets, 0 and 1 are tested and 2 is
// what remains. Writing index + 1 instead of subtracting from the count keeps the test right for a
// count of zero.
std::size_t CliRun::targetIndex(const TargetRun& target) const {
    std::size_t index = 0;
    while (index + 1 < run_.targetCount() && &run_.target(index) != &target) {
        ++index;
    }
    return index;
}

// Name and address both have to match. A report whose target is no longer in the run is counted
// for the first one.
std::size_t CliRun::targetIndex(const EventReport& report) const {
    for (std::size_t index = 0; index < run_.targetCount(); ++index) {
        if (run_.target(index).host() == report.host && run_.target(index).address() == report.address) {
            return index;
        }
    }
    return 0;
}

// Reports and remembers, but stops nothing. Once trouble_ is set the exit code is Trouble, even if
// hosts have replied.
void CliRun::fail(const std::string& message) {
    std::fprintf(stderr, "vardelo-cli: %s\n", message.c_str());
    trouble_ = true;
}

// Kept for run(), which has only this to explain a start that left no run.
void CliRun::showStatus(const RunStatus& status) {
    sessionStatus_ = status;
}

// Tells each target's failure once, when its status kind changes, and returns false if the run
// cannot go on. A name that does not resolve lets the other hosts continue; missing permission or
// a failed socket, option or helper ends the run.
bool CliRun::followStatuses() {
    bool goOn = true;
    // Targets may come and go between ticks. Entries that remain keep what was seen, and new ones
    // start as Empty.
    statusSeen_.resize(run_.targetCount(), RunStatus::Kind::Empty);
    for (std::size_t index = 0; index < run_.targetCount(); ++index) {
        const TargetRun& target = run_.target(index);
        const RunStatus& status = target.status();
        if (status.kind == statusSeen_[index]) {
            continue;
        }
        statusSeen_[index] = status.kind;
        switch (status.kind) {
        case RunStatus::Kind::CannotResolve:
            fail(target.host() + ": cannot resolve the name to an address");
            break;
        case RunStatus::Kind::NoPermission:
            fail(target.host() + ": no permission to send ICMP: needs vardelo-icmp-helper with CAP_NET_RAW, "
                                 "or a group of the user's inside net.ipv4.ping_group_range");
            // The loop goes on, so the failures of the remaining targets are told as well before
            // the run ends.
            goOn = false;
            break;
        case RunStatus::Kind::SocketFailed:
        case RunStatus::Kind::OptionRefused:
        case RunStatus::Kind::HelperEnded:
            fail(target.host() + ": " + withoutLeadingSpace(status.text()));
            goOn = false;
            break;
        default:
            break;
        }
    }
    return goOn;
}

// Tells a target's path MTU on the first tick that has one; later changes are not told here.
void CliRun::tellPathMtu() {
    pathMtuTold_.resize(run_.targetCount(), false);
    for (std::size_t index = 0; index < run_.targetCount(); ++index) {
        const TargetRun& target = run_.target(index);
        if (!pathMtuTold_[index] && target.pathMtu().mtu()) {
            pathMtuTold_[index] = true;
            output_->pathMtuFound(target);
        }
    }
}

void CliRun::tellPending(Flush flush) {
    // By time, and at equal times results before events: results at 100 and 200 with an event at
    // 100 come out as result, event, result. The stable sort leaves full ties in the order they
    // arrived.
    std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& left, const Pending& right) {
        return left.time < right.time || (left.time == right.time && !left.event && right.event);
    });
    // Entries held back replace pending_ at the end, so the next tick sorts them together with the
    // new ones.
    std::vector<Pending> later;
    for (Pending& entry : pending_) {
        if (entry.event) {
            output_->event(*entry.event);
            continue;
        }
        // The hops of a path resolve its host's name each for itself and may answer before the
        // host's resolution is counted: their lines wait for the host's, which they follow in
        // send order.
        if (entry.hop && entry.target->address().isNone() && flush == Flush::Ready) {
            later.push_back(std::move(entry));
            continue;
        }
        // A hop may answer before its host's resolution is counted: the host is announced once
        // its address is known.
        if (!entry.target->address().isNone() &&
            std::find(announced_.begin(), announced_.end(), entry.target) == announced_.end()) {
            // Remembered for the whole run, so each host is announced once, ahead of its first
            // result line.
            announced_.push_back(entry.target);
            output_->targetPinging(*entry.target);
        }
        const CliOutput::ResultSource source{
            entry.target->host(), entry.hop ? entry.hopAddress : entry.target->addressText(), entry.hop};
        output_->result(source, entry.sequence, entry.result, run_.runTimeZeroUtc());
    }
    pending_ = std::move(later);
}

// Returns false when the output can take no more text. The text is emptied in either case, so the
// next tick starts with an empty one.
bool CliRun::writeOut(Flush flush) {
    // A path MTU found first, so that a black hole found with it follows its line.
    tellPathMtu();
    tellPending(flush);
    std::string& text = output_->text();
    std::size_t written = 0;
    while (written < text.size()) {
        // write may take only part: if 4096 of 10000 bytes go out, the next round continues at
        // byte 4096.
        const ssize_t count = ::write(outputFd_, text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                // A nonblocking output that is full: poll sleeps until there is room, where
                // retrying at once would spin.
                pollfd writable{outputFd_, POLLOUT, 0};
                ::poll(&writable, 1, -1);
                continue;
            }
            // Other errors are final. run() then leaves its loop and skips the summary, but
            // trouble_ stays as it is.
            text.clear();
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    text.clear();
    return true;
}

// The event program and the metrics address are checked first, so that a bad one returns Trouble
// before any ping is sent.
int CliRun::run() {
    if (!arguments_.eventProgram.empty()) {
        if (const int error = EventHook::runnable(arguments_.eventProgram); error != 0) {
            fail("cannot run " + arguments_.eventProgram + ": " + std::strerror(error));
            return Trouble;
        }
        EventHook::Notices notices;
        // Copied into both notices, so they need neither this object nor the local variable. They
        // write to stderr without fail(), and so a failing event program leaves the exit code
        // alone.
        const std::string program = arguments_.eventProgram;
        notices.startFailed = [program](int error) {
            std::fprintf(stderr, "vardelo-cli: cannot run %s: %s\n", program.c_str(), std::strerror(error));
        };
        notices.fellBehind = [program] {
            std::fprintf(stderr, "vardelo-cli: %s falls behind; events are dropped\n", program.c_str());
        };
        eventHook_ = std::make_unique<EventHook>(program, EventHook::DefaultTimeLimit, notices);
    }
    if (arguments_.metrics) {
        std::string error;
        metricsServer_ = MetricsServer::listen(*arguments_.metrics, error);
        if (!metricsServer_) {
            fail(error);
            return Trouble;
        }
        // The hosts are set and published once before the start, ahead of the first tick's
        // figures.
        metrics_.setTargets(arguments_.hosts);
        metricsServer_->publish(metrics_);
    }
    run_.start(arguments_.hostText);
    if (!run_.exists()) {
        fail(withoutLeadingSpace(sessionStatus_.text()));
        return Trouble;
    }
    bool outputOpen = true;
    // Ticks are due at fixed points in time: if one takes 3 ms, the next wait is 3 ms shorter and
    // the period does not drift.
    auto next = std::chrono::steady_clock::now() + TickPeriod;
    for (;;) {
        // A tick that is already due waits zero time, yet still passes through ppoll, so the stop
        // descriptor is looked at on every round.
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::max(next - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
        // Whole seconds and the remainder: 1250000000 ns become 1 s and 250000000 ns.
        timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                         static_cast<long>(wait.count() % 1000000000)};
        pollfd stop{stopFd_, POLLIN, 0};
        const int ready = ::ppoll(&stop, 1, &timeout, nullptr);
        if (ready > 0) {
            break;
        }
        next += TickPeriod;
        // After a delay of more than a period, the missed ticks are skipped instead of being run
        // in a burst.
        if (const auto now = std::chrono::steady_clock::now(); next < now) {
            next = now + TickPeriod;
        }
        run_.OnTimer();
        if (metricsServer_) {
            // Follows OnTimer, which may have left fewer targets, and precedes publish, so that
            // targets that are gone are not shown.
            metrics_.dropTargetsFrom(run_.targetCount());
            metricsServer_->publish(metrics_);
        }
        const bool goOn = followStatuses();
        // Written before goOn is tested, so the results of the tick that failed still appear.
        outputOpen = writeOut(Flush::Ready);
        if (!goOn || !outputOpen || !run_.exists()) {
            break;
        }
    }
    // What the workers delivered before the end is counted and shown; what is still in flight
    // is dropped, as Stop drops it.
    run_.OnTimer();
    // The answer no longer matters, but a failure that came with the last results still has to be
    // told and set trouble_.
    followStatuses();
    run_.StopRun();
    // A failed recording changes the exit code but not the rest: the summary is still written.
    if (std::optional<std::string> failed = run_.writeFailure()) {
        fail("cannot write " + *failed);
    }
    if (outputOpen) {
        // No later tick will come, so hop lines still waiting for their host go out now, ahead of
        // the summary.
        tellPending(Flush::All);
        output_->summary(run_);
        writeOut(Flush::All);
    }
    // Trouble outranks replies.
    if (trouble_) {
        return Trouble;
    }
    // A hop's answers are the routers' on the way: only a host's reply says the host answered.
    for (std::size_t index = 0; index < run_.targetCount(); ++index) {
        const TargetRun& target = run_.target(index);
        if (!target.hopTtl() && target.statistics().roundTrips.replies() > 0) {
            // One reply from one host is enough, even if the others stayed silent.
            return AnyReply;
        }
    }
    return NoReply;
}
