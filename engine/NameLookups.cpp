/*
 * Shares blocking name lookups between callers that can stop waiting at any time. A request joins
 * the queued or running entry for the same name and choice, or appends a new one; a detached
 * thread makes the call, stores the result in the entry and wakes the waiters. One mutex guards
 * the queue, the counts and each waiter's abandoned flag, and it is not held during the lookup
 * itself. Finished entries leave the queue, so nothing is cached: a later request looks the name
 * up again.
 */
#include "engine/NameLookups.h"

#include "engine/HostResolver.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

struct NameLookups::Waiter::Entry {
    Entry(std::string lookedUp, FamilyChoice familyChoice)
        : name(std::move(lookedUp)), choice(familyChoice) {}

    const std::string name;
    const FamilyChoice choice;
    // Empty until the lookup ends; an IpAddress of family None then means that the name did not
    // resolve.
    std::optional<IpAddress> result;
    bool started = false;
    // Waiters that have not abandoned the entry. It matters only before the start: at 0 a queued
    // entry is dropped, while a running one carries on.
    int waiters = 0;
};

// What the lookup threads share with the waiters; each thread holds its own reference, so a
// lookup that ends after everyone left touches nothing that is gone.
struct NameLookups::Waiter::Shared {
    explicit Shared(Lookup call) : lookup(std::move(call)) {}

    // Starts queued lookups while there is room; with the lock held.
    static void startDue(const std::shared_ptr<Shared>& self) {
        // Started entries stay in the queue so that find can join them, hence the skip. Erasing
        // from a deque invalidates iterators, so the loop continues from the one erase returns.
        for (auto next = self->entries.begin();
             next != self->entries.end() && self->running < MaximumRunning;) {
            const std::shared_ptr<Entry> entry = *next;
            if (entry->started) {
                ++next;
                continue;
            }
            if (entry->waiters == 0) {
                next = self->entries.erase(next); // everyone left before it started
                continue;
            }
            entry->started = true;
            // Counted before the thread exists; the thread cannot count itself out before the
            // caller releases the lock.
            ++self->running;
            try {
                std::thread([self, entry] { run(self, entry); }).detach();
                ++next;
            } catch (const std::system_error&) {
                // No thread to spare: the name counts as not resolved, as it would had the
                // resolver failed.
                --self->running;
                entry->result = IpAddress{};
                next = self->entries.erase(next);
                self->changed.notify_all();
            }
        }
    }

    static void run(const std::shared_ptr<Shared>& self, const std::shared_ptr<Entry>& entry) {
        // Made without the lock, so a slow resolver holds up neither find nor abandon.
        IpAddress address = self->lookup(entry->name, entry->choice);
        const std::lock_guard guard(self->lock);
        entry->result = address;
        --self->running;
        // Searched by pointer, as the entry's position may have shifted during the lookup.
        self->entries.erase(std::remove(self->entries.begin(), self->entries.end(), entry),
                            self->entries.end());
        // Must follow the decrement: with two running and a third queued, running drops to 1 and
        // the third brings it back to 2.
        startDue(self);
        self->changed.notify_all();
    }

    const Lookup lookup;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Entry>> entries; // queued or running, in the order asked for
    int running = 0;
};

NameLookups::Waiter::Waiter(std::shared_ptr<Shared> shared, std::shared_ptr<Entry> entry)
    : shared_(std::move(shared)), entry_(std::move(entry)) {}

NameLookups::Waiter::~Waiter() {
    abandon();
}

std::optional<IpAddress> NameLookups::Waiter::wait() {
    std::unique_lock guard(shared_->lock);
    shared_->changed.wait(guard, [&] { return abandoned_ || entry_->result.has_value(); });
    // Abandonment wins even when a result has arrived.
    return abandoned_ ? std::nullopt : entry_->result;
}

void NameLookups::Waiter::abandon() {
    const std::lock_guard guard(shared_->lock);
    // The destructor abandons again, so the flag keeps the entry's count from dropping twice for
    // one waiter.
    if (!abandoned_) {
        abandoned_ = true;
        --entry_->waiters;
    }
    // All waiters share this condition variable; waking just one could pick a waiter of another
    // entry.
    shared_->changed.notify_all();
}

NameLookups::NameLookups(Lookup lookup) : shared_(std::make_shared<Waiter::Shared>(std::move(lookup))) {}

NameLookups& NameLookups::process() {
    static NameLookups* const lookups = new NameLookups(
        [](const std::string& name, FamilyChoice choice) { return resolveHost(name, choice); });
    return *lookups;
}

std::unique_ptr<NameLookups::Waiter> NameLookups::find(const std::string& name, FamilyChoice choice) {
    const std::lock_guard guard(shared_->lock);
    auto& entries = shared_->entries;
    auto found =
        std::find_if(entries.begin(), entries.end(), [&](const std::shared_ptr<Waiter::Entry>& entry) {
            return entry->name == name && entry->choice == choice;
        });
    std::shared_ptr<Waiter::Entry> entry =
        found != entries.end() ? *found : entries.emplace_back(std::make_shared<Waiter::Entry>(name, choice));
    // Counted before startDue, which would otherwise discard the new entry as deserted.
    ++entry->waiters;
    Waiter::Shared::startDue(shared_);
    // The constructor is private, out of make_unique's reach. The waiter's own reference keeps the
    // entry alive even if startDue has already removed it.
    return std::unique_ptr<Waiter>(new Waiter(shared_, std::move(entry)));
}

int NameLookups::running() const {
    const std::lock_guard guard(shared_->lock);
    return shared_->running;
}
