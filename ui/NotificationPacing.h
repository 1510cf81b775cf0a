#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// At most one notification per target in each period: the first goes out at once, the ones that
// follow within the period are held, and when the period is over the held ones go out together
// (which starts the next period). No clock of its own: every call is told the time.
class NotificationPacing {
public:
    using Clock = std::chrono::steady_clock;

    explicit NotificationPacing(Clock::duration period) : period_(period) {}
    // A period of zero lets every notification out at once.
    void setPeriod(Clock::duration period) { period_ = period; }

    // True when a notification for the target may go out now, which counts it as sent; false
    // when it is to be held until due() names the target.
    bool offer(const std::string& target, Clock::time_point now);
    // When the first held notifications fall due; none while nothing is held.
    std::optional<Clock::time_point> nextDue() const;
    // The targets whose held notifications may go out now, each counted as sent now.
    std::vector<std::string> due(Clock::time_point now);

private:
    struct Target {
        std::optional<Clock::time_point> lastSent;
        bool holding = false;
    };

    Clock::duration period_;
    std::map<std::string, Target> targets_;
};
