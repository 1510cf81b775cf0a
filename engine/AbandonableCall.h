#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

// One blocking call (a name resolution) on a thread of its own that its owner can walk away from.
// The call's thread and the owner share only the small state below; the thread holds its own
// reference, so an abandoned call finishes whenever it finishes, stores its result where nobody
// reads it any more and ends, without touching the object that started it.
template <typename Result> class AbandonableCall {
public:
    explicit AbandonableCall(std::function<Result()> call) : state_(std::make_shared<State>()) {
        auto task = [state = state_, call = std::move(call)] { state->Finish(call()); };
        try {
            std::thread(task).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the call runs on the owner's thread and cannot be abandoned.
            task();
        }
    }

    // Blocks until the call has returned (its result) or Abandon was called (nothing).
    std::optional<Result> Wait() {
        std::unique_lock guard(state_->lock);
        state_->changed.wait(guard, [&] { return state_->abandoned || state_->result.has_value(); });
        return state_->abandoned ? std::nullopt : state_->result;
    }

    // Any thread: the current or next Wait returns nothing, and the result is never read.
    void Abandon() {
        const std::lock_guard guard(state_->lock);
        state_->abandoned = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        void Finish(Result value) {
            const std::lock_guard guard(lock);
            result = std::move(value);
            changed.notify_all();
        }

        std::mutex lock;
        std::condition_variable changed;
        std::optional<Result> result;
        bool abandoned = false;
    };

    std::shared_ptr<State> state_;
};
