#pragma once

#include "engine/HostResolver.h"
#include "engine/IpAddress.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The name lookups of the process, each on a thread of its own that its runs can walk away from.
// A lookup nobody waits for any more (its run was stopped) keeps its thread until the resolver
// gives up, so their number is bounded: a run that asks for a name already being looked up waits
// for that lookup instead of starting another, and at most MaximumRunning lookups run at once
// (one abandoned and one for the current run); a further one starts when one of them ends.
// A lookup that every run walked away from before it started is never made.
class NameLookups {
public:
    // The address of a name, of the family chosen as resolveHost chooses it.
    using Lookup = std::function<IpAddress(const std::string& name, FamilyChoice choice)>;
    static constexpr int MaximumRunning = 2;

    // One run's wait for the address of a name.
    class Waiter {
    public:
        ~Waiter(); // abandons
        Waiter(const Waiter&) = delete;
        Waiter& operator=(const Waiter&) = delete;

        // Blocks until the lookup has returned (its result) or abandon was called (nothing).
        std::optional<IpAddress> wait();
        // Any thread: the current or next Wait returns nothing at once.
        void abandon();

    private:
        friend class NameLookups;
        struct Entry;
        struct Shared;
        Waiter(std::shared_ptr<Shared> shared, std::shared_ptr<Entry> entry);

        std::shared_ptr<Shared> shared_;
        std::shared_ptr<Entry> entry_;
        bool abandoned_ = false; // guarded by the shared lock
    };

    explicit NameLookups(Lookup lookup);
    // The process's lookups, through resolveHost. Never destroyed: lookups abandoned at exit may
    // still be running.
    static NameLookups& process();

    // A lookup of a name is shared by the runs that ask for it with the same choice.
    std::unique_ptr<Waiter> find(const std::string& name, FamilyChoice choice = FamilyChoice::V4First);
    // Lookups running now, abandoned or not.
    int running() const;

private:
    std::shared_ptr<Waiter::Shared> shared_;
};
