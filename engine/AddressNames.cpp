/*
 * Answers requests for address names from a list shared by the askers and the detached lookup
 * threads. An ask finds or adds the entry, moves it to the front, trims the tail and starts a
 * thread if there is room. The thread runs the lookup, then writes the answer into the entry if it
 * is still listed, where a later ask finds it. One lock guards the list and the thread count; it
 * is not held during a lookup, so askers do not wait for the resolver.
 */
#include "engine/AddressNames.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <utility>

// What the lookup threads share with the askers; each thread holds a reference, so a lookup that
// ends after the names are gone touches nothing that is gone.
struct AddressNames::Shared {
    struct Entry {
        IpAddress address;
        Name name;
        bool started = false;
        Clock::time_point startedAt{};
    };

    Shared(Lookup call, Limits given) : lookup(std::move(call)), limits(given) {}

    std::list<Entry>::iterator find(const IpAddress& address) {
        return std::find_if(entries.begin(), entries.end(),
                            [&](const Entry& entry) { return entry.address == address; });
    }

    static void run(const std::shared_ptr<Shared>& self, IpAddress address) {
        std::optional<std::string> found = self->lookup(address);
        const std::lock_guard guard(self->lock);
        // Counted down even when the entry is gone, since the count is of threads, not of entries.
        --self->running;
        // Gone when the address was let go meanwhile.
        if (const auto entry = self->find(address); entry != self->entries.end()) {
            // An empty name counts as none. Either way the state leaves Looking for good, so a
            // failed lookup is not repeated while the entry is kept.
            entry->name =
                found && !found->empty() ? Name{State::Named, std::move(*found)} : Name{State::Unnamed, {}};
        }
    }

    const Lookup lookup;
    const Limits limits;
    std::mutex lock;
    // The most recently asked first.
    std::list<Entry> entries;
    int running = 0;
};

AddressNames::AddressNames(Lookup lookup, Limits limits)
    : shared_(std::make_shared<Shared>(std::move(lookup), limits)) {}

AddressNames& AddressNames::process() {
    static AddressNames* const names = new AddressNames(resolverNameOf);
    return *names;
}

AddressNames::Name AddressNames::name(const IpAddress& address, Clock::time_point now) {
    if (address.isNone()) {
        return {State::Unnamed, {}};
    }
    const std::lock_guard guard(shared_->lock);
    auto& entries = shared_->entries;
    auto entry = shared_->find(address);
    if (entry == entries.end()) {
        entries.push_front(Shared::Entry{address, {}, false, {}});
        entry = entries.begin();
        // Let the least recently asked go, but never one still being looked up: its thread
        // would find nothing to fill in, and its address would be looked up again.
        for (auto last = std::prev(entries.end()); entries.size() > shared_->limits.kept && last != entry;) {
            // Taken before the erase, which invalidates last. Entries still waiting for a thread
            // are Looking as well and stay, so the list can be longer than kept for a while.
            const auto before = std::prev(last);
            if (last->name.state != State::Looking) {
                entries.erase(last);
            }
            last = before;
        }
    } else if (entry != entries.begin()) {
        entries.splice(entries.begin(), entries, entry);
    }
    if (entry->name.state == State::Looking && !entry->started &&
        shared_->running < shared_->limits.inFlight) {
        try {
            std::thread([shared = shared_, address] { Shared::run(shared, address); }).detach();
            entry->started = true;
            entry->startedAt = now;
            // The new thread cannot count down before this: Shared::run needs the lock that is
            // held here.
            ++shared_->running;
        } catch (const std::system_error&) {
            // No thread to spare now: asked again, it tries again.
        }
    }
    // Only the returned value changes; the entry stays Looking, so a late answer can still fill
    // it. With a limit of 5000 ms, an age of 5000 ms still gives Looking and 5001 ms gives
    // Unnamed.
    if (entry->name.state == State::Looking && entry->started &&
        now - entry->startedAt > shared_->limits.time) {
        return {State::Unnamed, {}};
    }
    return entry->name;
}

int AddressNames::running() const {
    const std::lock_guard guard(shared_->lock);
    return shared_->running;
}

std::optional<std::string> resolverNameOf(const IpAddress& address) {
    sockaddr_storage socketAddress{};
    socklen_t length = 0;
    const auto bytes = address.bytes();
    if (address.family() == IpAddress::Family::V4) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&socketAddress);
        v4->sin_family = AF_INET;
        std::memcpy(&v4->sin_addr, bytes.data(), bytes.size());
        length = sizeof *v4;
    } else if (address.family() == IpAddress::Family::V6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&socketAddress);
        v6->sin6_family = AF_INET6;
        std::memcpy(&v6->sin6_addr, bytes.data(), bytes.size());
        // A link-local address is unique only within its link, so the scope id has to go along.
        v6->sin6_scope_id = address.scopeId();
        length = sizeof *v6;
    } else {
        return std::nullopt;
    }
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD turns a missing name into an error; without it the numeric address would come
    // back as if it were a name.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), length, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0) {
        return std::nullopt;
    }
    return std::string(host);
}
