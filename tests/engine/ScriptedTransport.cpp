/*
 * Plays an echo transport from a script on a fake clock. Sending asks the plan for the k-th
 * outcome and files it under the request with a completion time; waiting moves the clock to the
 * earliest of those times, the caller's deadline or a scripted action, then finishes what has come
 * due. The queue handed over at opening is read by every wait, so opening has to come first. The
 * lock covers only the woken and parked flags, through which the worker and other threads meet.
 */
#include "tests/engine/ScriptedTransport.h"

#include <algorithm>
#include <cerrno>

using namespace std::chrono_literals;

namespace {
std::chrono::nanoseconds AtMilliseconds(std::int64_t milliseconds) {
    return std::chrono::milliseconds(milliseconds);
}
} // namespace

ScriptedTransport::Milliseconds ScriptedTransport::now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now()).count();
}

SocketAccess ScriptedTransport::open(InFlightQueue& inFlight, const IpAddress& destination) {
    inFlight_ = &inFlight;
    openedFamily = destination.family();
    // The woken flag is left set here, so the first listening wait afterwards returns Woken at
    // once.
    if (holdOpenUntilWoken) {
        std::unique_lock guard(lock_);
        parked_ = true;
        changed_.notify_all();
        wokenByStop = changed_.wait_for(guard, 10s, [&] { return woken_; });
    }
    return access;
}

int ScriptedTransport::send(EchoRequest& request, const IpAddress& destination) {
    const int k = static_cast<int>(sent.size()) + 1;
    const PlannedOutcome outcome = plan(k);
    sent.push_back(
        {now(), {request.payload().begin(), request.payload().end()}, destination, request.probeOptions});
    request.sentAt = clock_.now();
    // The attempt is already recorded and counted towards k, but nothing is scheduled, so no wait
    // will finish this request.
    if (access == SocketAccess::Denied || outcome.kind == PlannedOutcome::Kind::SendFails) {
        return EACCES;
    }
    // Like the platform: no answer by the platform time-out finishes the request as timed out.
    const auto answerAt = request.sentAt + AtMilliseconds(outcome.after);
    // An answer landing exactly on the platform deadline still counts; one nanosecond later it
    // becomes a time-out at that deadline.
    const bool answered =
        outcome.kind != PlannedOutcome::Kind::NoReply && answerAt <= request.platformDeadline();
    scheduled_[&request] = {answered ? outcome : PlannedOutcome{PlannedOutcome::Kind::NoReply, 0},
                            answered ? answerAt : request.platformDeadline()};
    return 0;
}

bool ScriptedTransport::RunActionsUpTo(std::chrono::nanoseconds time, bool listening) {
    while (!actions.empty() && AtMilliseconds(actions.begin()->first) <= time) {
        const auto action = actions.begin();
        clock_.Set(std::max(clock_.now(), AtMilliseconds(action->first)));
        // Moved out and erased before it runs, so the action may itself add or remove entries; the
        // loop looks up the first one afresh.
        const auto run = std::move(action->second);
        actions.erase(action);
        run();
        // Without listening the flag stays set, and the next listening wait consumes it.
        if (listening && takeWake()) {
            return true;
        }
    }
    return false;
}

bool ScriptedTransport::takeWake() {
    std::lock_guard guard(lock_);
    const bool woken = woken_;
    woken_ = false;
    return woken;
}

void ScriptedTransport::FinishDueRequests() {
    for (const auto& request : *inFlight_) {
        const auto found = scheduled_.find(request.get());
        if (request->isFinished() || found == scheduled_.end() || found->second.completesAt > clock_.now()) {
            continue;
        }
        const Scheduled& due = found->second;
        switch (due.outcome.kind) {
        case PlannedOutcome::Kind::Reply:
            request->finishWithReply(due.completesAt);
            break;
        case PlannedOutcome::Kind::ErrorReply:
            request->finishWithError(due.completesAt);
            break;
        case PlannedOutcome::Kind::NoReply:
        case PlannedOutcome::Kind::SendFails:
            request->finishTimedOut();
            break;
        }
        ++finishedCount;
        scheduled_.erase(found);
    }
}

WaitOutcome ScriptedTransport::wait(std::optional<std::chrono::nanoseconds> deadline,
                                    WakeHandling wakeHandling) {
    const bool listening = wakeHandling == WakeHandling::Listen;
    if (listening && takeWake()) {
        return WaitOutcome::Woken;
    }
    // Checked before the clock moves, so a front request finished earlier is reported at the
    // current time.
    if (!inFlight_->empty() && inFlight_->front()->isFinished()) {
        return WaitOutcome::FrontFinished;
    }
    std::optional<std::chrono::nanoseconds> next = deadline;
    for (const auto& request : *inFlight_) {
        const auto found = scheduled_.find(request.get());
        if (!request->isFinished() && found != scheduled_.end()) {
            next = next ? std::min(*next, found->second.completesAt) : found->second.completesAt;
        }
    }
    // With a horizon of 1000, a next event at 1000 ms is still played, while one at 1001 ms, or
    // none, parks the worker.
    if (listening && (!next || *next > AtMilliseconds(horizon))) {
        if (RunActionsUpTo(AtMilliseconds(horizon), listening)) {
            FinishDueRequests();
            return WaitOutcome::Woken;
        }
        std::unique_lock guard(lock_);
        parked_ = true;
        changed_.notify_all();
        wokenByStop = changed_.wait_for(guard, 10s, [&] { return woken_; });
        woken_ = false;
        return WaitOutcome::Woken;
    }
    if (!next) {
        return WaitOutcome::DeadlineReached;
    }
    // A wake from an action ends the wait at the action's time, as the eventfd ends a real one.
    if (RunActionsUpTo(*next, listening)) {
        FinishDueRequests();
        return WaitOutcome::Woken;
    }
    // The clock may already be past the event after a late wake-up, and it must not run backwards.
    clock_.Set(std::max(clock_.now(), *next));
    // Each late wake-up applies once, and requests falling due during the delay are finished below
    // with their own completion times.
    if (deadline && *next == *deadline) {
        const auto late = lateWakeUps.find(now());
        if (late != lateWakeUps.end()) {
            clock_.Set(AtMilliseconds(late->second));
            lateWakeUps.erase(late);
        }
    }
    FinishDueRequests();
    if (!inFlight_->empty() && inFlight_->front()->isFinished()) {
        return WaitOutcome::FrontFinished;
    }
    return WaitOutcome::DeadlineReached;
}

void ScriptedTransport::wake() {
    std::lock_guard guard(lock_);
    woken_ = true;
    changed_.notify_all();
}

bool ScriptedTransport::WaitUntilParked() {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, 10s, [&] { return parked_; });
}
