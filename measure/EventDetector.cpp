/*
 * Turns ping results, taken in send order, into a bounded list of events and reports their starts
 * and ends through the caller's changes vector. Each result runs through separate trackers for
 * outages, slow replies and loss, which share the last reply's round trip; path MTU changes and
 * ready-made events come in by their own calls. An event still going is remembered by a running
 * number rather than a pointer, because the list drops its oldest entries. After finish, results
 * are ignored until clear.
 */
#include "measure/EventDetector.h"

#include "engine/PingResult.h"

#include <algorithm>

namespace {

// A negative code means no reply. Without a microsecond value the code itself is taken as
// milliseconds: code 12 with rttMicroseconds -1 gives 12000.
std::optional<std::int64_t> roundTripOf(const PingResult& result) {
    if (result.code < 0) {
        return std::nullopt;
    }
    return result.rttMicroseconds >= 0 ? result.rttMicroseconds : std::int64_t{result.code} * 1000;
}

void noteWorst(RunEvent& event, std::optional<std::int64_t> rtt) {
    if (rtt && (!event.worstRttMicroseconds || *rtt > *event.worstRttMicroseconds)) {
        event.worstRttMicroseconds = rtt;
    }
}

} // namespace

// Only taking a threshold away ends its event; a changed value simply applies from the next
// result. The ends go into a local list, so a caller learns of them from the events and the
// revision, not from a Change.
void EventDetector::setThresholds(const Thresholds& thresholds) {
    thresholds_ = thresholds;
    const std::int64_t at = lastSendTime_.value_or(0);
    std::vector<Change> ignored;
    if (!thresholds_.slowAboveMicroseconds) {
        close(slow_, at, ignored);
        slowStretch_ = {};
    }
    if (!thresholds_.lossAbove) {
        close(lossy_, at, ignored);
        lossStretch_ = {};
    }
}

void EventDetector::add(const PingResult& result, std::vector<Change>& changes) {
    if (finished_ || result.code == ResultCode::ResolutionFinished) {
        return;
    }
    const std::optional<std::int64_t> rtt = roundTripOf(result);
    lastSendTime_ = result.sendTime;
    trackOutage(result, rtt, changes);
    trackSlow(result, rtt, changes);
    trackLoss(result, rtt, changes);
    // Updated after the trackers have run, so that a stretch beginning with this result still sees
    // the reply before it.
    if (rtt) {
        lastReplyRtt_ = rtt;
    }
}

void EventDetector::trackOutage(const PingResult& result, std::optional<std::int64_t> rtt,
                                std::vector<Change>& changes) {
    if (rtt) {
        if (RunEvent* outage = eventAt(outage_)) {
            // The reply that ends an outage counts towards its worst round trip, and must be noted
            // before close copies the event into changes.
            noteWorst(*outage, rtt);
            close(outage_, result.sendTime, changes);
        }
        unansweredCount_ = 0;
        return;
    }
    if (unansweredCount_ == 0) {
        unanswered_ = RunEvent{};
        unanswered_.kind = RunEvent::Kind::Outage;
        unanswered_.startTime = result.sendTime;
        noteWorst(unanswered_, lastReplyRtt_);
    }
    ++unansweredCount_;
    unanswered_.lastTime = result.sendTime;
    unanswered_.lost = unansweredCount_;
    // The first cause given stays the outage's; timeouts between failures change nothing.
    if (result.code == ResultCode::Failed && unanswered_.cause == FailureCause::None) {
        unanswered_.cause = result.cause == FailureCause::None ? FailureCause::Other : result.cause;
        unanswered_.reporterAddress = result.reporterAddress;
    }
    if (RunEvent* outage = eventAt(outage_)) {
        const std::optional<std::int64_t> worst = outage->worstRttMicroseconds;
        *outage = unanswered_;
        outage->worstRttMicroseconds = worst;
        ++revision_;
        return;
    }
    // Both conditions must hold: enough requests lost in a row, and enough time between the first
    // and the last of them. The event then starts at the first lost request, not at the one that
    // confirmed it.
    if (unansweredCount_ >= OutageMinimumLost &&
        unanswered_.lastTime - unanswered_.startTime >= OutageMinimumSpan) {
        open(unanswered_, changes);
        outage_ = dropped_ + events_.size() - 1;
    }
}

void EventDetector::Stretch::add(std::int64_t sendTime, bool isLost) {
    if (count == 0) {
        firstTime = sendTime;
    }
    ++count;
    lastTime = sendTime;
    lost += isLost ? 1 : 0;
}

// One stretch serves two purposes. With no event going it gathers slow replies until they are
// enough to open one; during an event it gathers replies at or below the threshold until they are
// enough to close it. A lost request neither extends nor breaks it.
void EventDetector::trackSlow(const PingResult& result, std::optional<std::int64_t> rtt,
                              std::vector<Change>& changes) {
    const auto& threshold = thresholds_.slowAboveMicroseconds;
    if (!threshold || !rtt) {
        return;
    }
    const bool slowReply = *rtt > *threshold;
    if (RunEvent* slow = eventAt(slow_)) {
        noteWorst(*slow, rtt);
        if (slowReply) {
            slow->lastTime = result.sendTime;
            slowStretch_ = {};
        } else {
            slowStretch_.add(result.sendTime, false);
            if (slowStretch_.longEnough()) {
                // The event ends where the quiet stretch began, not at the reply that made it long
                // enough.
                close(slow_, slowStretch_.firstTime, changes);
                slowStretch_ = {};
                return;
            }
        }
        ++revision_;
        return;
    }
    if (!slowReply) {
        slowStretch_ = {};
        return;
    }
    if (slowStretch_.count == 0) {
        slowStretchWorst_ = lastReplyRtt_;
    }
    slowStretch_.add(result.sendTime, false);
    if (!slowStretchWorst_ || *rtt > *slowStretchWorst_) {
        slowStretchWorst_ = rtt;
    }
    if (slowStretch_.longEnough()) {
        RunEvent event;
        event.kind = RunEvent::Kind::Slow;
        event.startTime = slowStretch_.firstTime;
        event.lastTime = result.sendTime;
        event.worstRttMicroseconds = slowStretchWorst_;
        open(event, changes);
        slow_ = dropped_ + events_.size() - 1;
        slowStretch_ = {};
    }
}

void EventDetector::trackLoss(const PingResult& result, std::optional<std::int64_t> rtt,
                              std::vector<Change>& changes) {
    // The window is kept up even without a threshold, so one set later is judged on the results
    // already gathered. A result sent exactly LossWindow before this one has left it.
    const bool lost = !rtt;
    lossWindow_.push_back({result.sendTime, lost});
    lostInWindow_ += lost ? 1 : 0;
    while (!lossWindow_.empty() && lossWindow_.front().sendTime <= result.sendTime - LossWindow) {
        lostInWindow_ -= lossWindow_.front().lost ? 1 : 0;
        lossWindow_.pop_front();
    }
    const auto& threshold = thresholds_.lossAbove;
    if (!threshold) {
        return;
    }
    const auto sent = static_cast<std::int64_t>(lossWindow_.size());
    // The threshold is a fraction and must be exceeded: at 0.25 with 20 sent, 5 lost is not above
    // and 6 is, provided 20 reaches LossMinimumSent.
    const bool above = sent >= LossMinimumSent &&
                       static_cast<double>(lostInWindow_) > *threshold * static_cast<double>(sent);
    if (RunEvent* lossy = eventAt(lossy_)) {
        noteWorst(*lossy, rtt);
        if (above) {
            // A quiet stretch cut short was part of the event after all.
            lossy->lost += lossStretch_.lost + (lost ? 1 : 0);
            lossy->lastTime = result.sendTime;
            lossStretch_ = {};
        } else {
            lossStretch_.add(result.sendTime, lost);
            if (lossStretch_.longEnough()) {
                // Losses within the closing quiet stretch are left out of the event's count, since
                // they lie after its end.
                close(lossy_, lossStretch_.firstTime, changes);
                lossStretch_ = {};
                return;
            }
        }
        ++revision_;
        return;
    }
    if (!above) {
        lossStretch_ = {};
        return;
    }
    if (lossStretch_.count == 0) {
        lossStretchWorst_ = lastReplyRtt_;
    }
    lossStretch_.add(result.sendTime, lost);
    if (rtt && (!lossStretchWorst_ || *rtt > *lossStretchWorst_)) {
        lossStretchWorst_ = rtt;
    }
    if (lossStretch_.longEnough()) {
        RunEvent event;
        event.kind = RunEvent::Kind::Lossy;
        event.startTime = lossStretch_.firstTime;
        event.lastTime = result.sendTime;
        // Counts from the first result that found the window above the threshold; earlier losses
        // that filled the window are not in it.
        event.lost = lossStretch_.lost;
        event.worstRttMicroseconds = lossStretchWorst_;
        open(event, changes);
        lossy_ = dropped_ + events_.size() - 1;
        lossStretch_ = {};
    }
}

void EventDetector::notePathMtu(const PathMtuTracker::Change& change, std::int64_t at,
                                std::vector<Change>& changes) {
    if (finished_) {
        return;
    }
    using Kind = PathMtuTracker::Change::Kind;
    if (change.kind == Kind::BlackHoleEnded) {
        close(blackHole_, at, changes);
        return;
    }
    RunEvent event;
    event.kind = change.kind == Kind::Mtu ? RunEvent::Kind::PathMtu : RunEvent::Kind::BlackHole;
    event.reporterAddress = change.reporterAddress;
    event.startTime = at;
    event.lastTime = at;
    event.oldMtu = change.oldMtu;
    event.newMtu = change.newMtu;
    if (change.kind == Kind::Mtu) {
        // An MTU change is a moment: it is opened with its end already set, so it needs no number
        // kept and gets no Ended change.
        event.endTime = at;
        open(event, changes);
        return;
    }
    // Only one black hole is tracked, so a new one first ends the one before; with none going this
    // does nothing.
    close(blackHole_, at, changes);
    open(event, changes);
    blackHole_ = dropped_ + events_.size() - 1;
}

void EventDetector::finish(std::vector<Change>& changes) {
    // A black hole holds to the end of the run: measurements that found it again tell nothing new.
    if (RunEvent* hole = eventAt(blackHole_); hole && lastSendTime_) {
        hole->lastTime = std::max(hole->lastTime, *lastSendTime_);
    }
    for (std::optional<std::size_t>* index : {&outage_, &slow_, &lossy_, &blackHole_}) {
        if (RunEvent* event = eventAt(*index)) {
            // Set before close, so that the copy in the Ended change carries it too. The end is
            // the event's lastTime, which leaves out a quiet stretch that had not yet grown long
            // enough.
            event->endedByStop = true;
            close(*index, event->lastTime, changes);
        }
    }
    unansweredCount_ = 0;
    slowStretch_ = {};
    lossStretch_ = {};
    finished_ = true;
}

// Makes the detector usable again after finish; the thresholds stay. The numbers of going events
// must be reset together with dropped_, or they would name events of the next run. The revision
// goes up instead of back to 0, so the emptied list shows as a change.
void EventDetector::clear() {
    finished_ = false;
    events_.clear();
    dropped_ = 0;
    ++revision_;
    lastSendTime_.reset();
    lastReplyRtt_.reset();
    unansweredCount_ = 0;
    outage_.reset();
    slowStretch_ = {};
    slow_.reset();
    lossWindow_.clear();
    lostInWindow_ = 0;
    lossStretch_ = {};
    lossy_.reset();
    blackHole_.reset();
}

bool EventDetector::describeWhere(RunEvent::Kind kind, std::int64_t startTime, const std::string& where) {
    // From the newest: the events still going are among the last opened.
    for (auto event = events_.rbegin(); event != events_.rend(); ++event) {
        if (event->kind == kind && event->startTime == startTime) {
            if (event->where == where) {
                return false;
            }
            event->where = where;
            ++revision_;
            return true;
        }
    }
    return false;
}

// No number is kept for such an event, so finish does not end it.
void EventDetector::note(const RunEvent& event, std::vector<Change>& changes) {
    if (!finished_) {
        open(event, changes);
    }
}

RunEvent& EventDetector::open(RunEvent event, std::vector<Change>& changes) {
    // The oldest event goes even if it is still going; eventAt then gives null for its number.
    if (events_.size() == MaximumEvents) {
        events_.pop_front();
        ++dropped_;
    }
    events_.push_back(event);
    ++revision_;
    changes.push_back({Change::Kind::Started, event});
    return events_.back();
}

void EventDetector::close(std::optional<std::size_t>& index, std::int64_t endTime,
                          std::vector<Change>& changes) {
    RunEvent* event = eventAt(index);
    index.reset();
    if (event == nullptr) {
        return;
    }
    // An end before the start is moved to it: a start of 5000 closed at 4000 ends at 5000.
    event->endTime = std::max(endTime, event->startTime);
    ++revision_;
    changes.push_back({Change::Kind::Ended, *event});
}

// Numbers count from the first event since clear: with 3 dropped and 10 held, the newest is number
// 12, at position 9. After one more drop it is at position 8 under the same number. The pointer
// holds only until the event is dropped.
RunEvent* EventDetector::eventAt(std::optional<std::size_t> index) {
    if (!index || *index < dropped_ || *index - dropped_ >= events_.size()) {
        return nullptr;
    }
    return &events_[*index - dropped_];
}
