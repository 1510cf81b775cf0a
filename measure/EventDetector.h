#pragma once

#include "measure/PathMtuTracker.h"
#include "measure/RunEvent.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

struct PingResult;

// Finds a run's events in its counted results, which come in send order:
// - an outage starts once at least OutageMinimumLost requests in a row went unanswered (timed out
//   or failed) and their send times span at least OutageMinimumSpan; it starts at the first of
//   them and ends at the next reply;
// - slow: replies in a row above the slow threshold, at least SpellMinimumCount of them over at
//   least SpellMinimumSpan, as for an outage; it starts at the first of them;
// - lossy: the share of requests lost among those sent in the last LossWindow (at least
//   LossMinimumSent of them) above the loss threshold, for at least SpellMinimumCount requests
//   over at least SpellMinimumSpan; it starts at the first of them.
// A slow or lossy spell ends only after a quiet stretch as long as that (replies at or under the
// threshold, a share back at or below it), at the first request of the stretch: a link whose
// jitter hovers around a threshold makes one long event, not one for every reply. Lost requests
// are an outage's business: they neither make nor end a slow spell.
// Slow and lossy are off until their threshold is set. The newest MaximumEvents are kept.
class EventDetector {
public:
    static constexpr std::int64_t OutageMinimumLost = 3;
    static constexpr std::int64_t OutageMinimumSpan = 1000;
    static constexpr std::int64_t SpellMinimumCount = 3;
    static constexpr std::int64_t SpellMinimumSpan = 1000;
    static constexpr std::int64_t LossWindow = 60000;
    static constexpr std::int64_t LossMinimumSent = 10;
    static constexpr std::size_t MaximumEvents = 10000;

    struct Thresholds {
        // Replies slower than this many microseconds are slow.
        std::optional<std::int64_t> slowAboveMicroseconds;
        // A share of the last minute's requests (0 to 1) that, when exceeded, makes it lossy.
        std::optional<double> lossAbove;
        bool operator==(const Thresholds&) const = default;
    };

    struct Change {
        enum class Kind { Started, Ended };
        Kind kind = Kind::Started;
        RunEvent event;
    };

    const Thresholds& thresholds() const { return thresholds_; }
    // Applies from the next result on; an event of a kind switched off ends there.
    void setThresholds(const Thresholds& thresholds);

    // Takes the next counted result (a resolution result is passed over) and appends the events
    // it started or ended to changes.
    void add(const PingResult& result, std::vector<Change>& changes);
    // A change of the path's MTU that its watch measured at the run time at: a change of the MTU
    // is an event over when it starts; a black hole lasts until its end is measured.
    void notePathMtu(const PathMtuTracker::Change& change, std::int64_t at, std::vector<Change>& changes);
    // An event found beyond the results, a path's route change, whole (ended where it started):
    // kept among the others and appended to changes as a start. Nothing after finish.
    void note(const RunEvent& event, std::vector<Change>& changes);
    // Says where the event of kind that started at startTime begins on the path (RunEvent::where);
    // false when it is not held or already says so.
    bool describeWhere(RunEvent::Kind kind, std::int64_t startTime, const std::string& where);
    // The run stopped: the events still going end at its last result, and results counted after
    // it (requests that were in flight at the stop) start or end nothing until the next clear.
    void finish(std::vector<Change>& changes);
    // Forgets the events and everything counted, for a new run; the thresholds stay.
    void clear();

    // Oldest first.
    const std::deque<RunEvent>& events() const { return events_; }
    // Changes whenever an event starts, grows or ends.
    std::uint64_t revision() const { return revision_; }

private:
    struct LossSample {
        std::int64_t sendTime = 0;
        bool lost = false;
    };

    // Results in a row of one kind (above a threshold, or quiet again), and how many of them
    // were lost.
    struct Stretch {
        std::int64_t count = 0;
        std::int64_t firstTime = 0;
        std::int64_t lastTime = 0;
        std::int64_t lost = 0;
        void add(std::int64_t sendTime, bool isLost);
        bool longEnough() const {
            return count >= SpellMinimumCount && lastTime - firstTime >= SpellMinimumSpan;
        }
    };

    RunEvent& open(RunEvent event, std::vector<Change>& changes);
    void close(std::optional<std::size_t>& index, std::int64_t endTime, std::vector<Change>& changes);
    RunEvent* eventAt(std::optional<std::size_t> index);
    void trackOutage(const PingResult& result, std::optional<std::int64_t> rtt, std::vector<Change>& changes);
    void trackSlow(const PingResult& result, std::optional<std::int64_t> rtt, std::vector<Change>& changes);
    void trackLoss(const PingResult& result, std::optional<std::int64_t> rtt, std::vector<Change>& changes);

    Thresholds thresholds_;
    std::deque<RunEvent> events_;
    // Events dropped from the front, so that an open event's number stays valid as an index.
    std::size_t dropped_ = 0;
    std::uint64_t revision_ = 0;
    bool finished_ = false;
    std::optional<std::int64_t> lastSendTime_;
    std::optional<std::int64_t> lastReplyRtt_;

    // Unanswered requests in a row, and the outage they make once they are enough.
    RunEvent unanswered_;
    std::int64_t unansweredCount_ = 0;
    std::optional<std::size_t> outage_;

    // Before a slow event: the slow replies in a row and their worst; during one: the quiet
    // replies that may end it.
    Stretch slowStretch_;
    std::optional<std::int64_t> slowStretchWorst_;
    std::optional<std::size_t> slow_;

    std::deque<LossSample> lossWindow_;
    std::int64_t lostInWindow_ = 0;
    // As for slow: the requests above the loss threshold, then those back at or below it.
    Stretch lossStretch_;
    std::optional<std::int64_t> lossStretchWorst_;
    std::optional<std::size_t> lossy_;

    std::optional<std::size_t> blackHole_;
};
