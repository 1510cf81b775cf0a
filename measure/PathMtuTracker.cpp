/*
 * Compares each finished measurement with the state kept so far and only then overwrites it, since
 * the changes need the old values.
 */
#include "measure/PathMtuTracker.h"

std::vector<PathMtuTracker::Change> PathMtuTracker::add(const PathMtuSearch::Measurement& measurement) {
    std::vector<Change> changes;
    ++measurements_;
    if (!measurement.mtu) {
        return changes;
    }
    const int now = *measurement.mtu;
    if (mtu_ && *mtu_ != now) {
        changes.push_back({Change::Kind::Mtu, *mtu_, now, measurement.reporterAddress});
    }
    if (measurement.blackHole != blackHole_) {
        // If the first measurement already finds a black hole, the new MTU stands in for the old
        // one.
        changes.push_back(
            {measurement.blackHole ? Change::Kind::BlackHoleStarted : Change::Kind::BlackHoleEnded,
             mtu_.value_or(now),
             now,
             {}});
    }
    mtu_ = now;
    blackHole_ = measurement.blackHole;
    reporterAddress_ = measurement.reporterAddress;
    return changes;
}
