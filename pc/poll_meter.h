// The program's polls as the machine counts them: a run of polls that found nothing new (the
// same status, no key, the same clock reading) means the program waits; anything new ends the
// run. Devices report their polls here directly, so that a status read costs no call. The
// meter only reports: when a run completes it tells the machine's core, which gives the next
// platform-call boundary work; the machine idles there, never inside a device's register
// access.
#pragma once

#include <cstdint>

namespace pc {

class PollMeter {
  public:
    // Empty polls in a row after which the program counts as waiting.
    static constexpr int32_t kIdleRun = 48;

    // Told when a run of empty polls completes.
    using Listener = void (*)(void* context);

    PollMeter() = default;
    PollMeter(const PollMeter&) = delete;
    PollMeter& operator=(const PollMeter&) = delete;

    // The one who is told (the machine's core); a meter that is not wired tells no one.
    void wire(void* context, Listener waiting) {
        context_ = context;
        listener_ = waiting;
    }

    // A decrement and a branch: the run counts down to the wait.
    [[gnu::always_inline]] void found_nothing() {
        if (--polls_to_wait_ == 0) [[unlikely]]
            run_complete();
    }
    void news() {
        polls_to_wait_ = kIdleRun;
        ++activity_;
    }
    bool waiting() const { return polls_to_wait_ <= 0; }
    // The machine idled: a new run starts.
    void restart() { polls_to_wait_ = kIdleRun; }
    // Counts news(), so that an idle notices what happened while it prepared.
    uint64_t activity() const { return activity_; }

  private:
    [[gnu::noinline]] void run_complete() {
        if (listener_) listener_(context_);
    }

    // Empty polls still to go before the program counts as waiting; at 0 or below it is (the
    // count goes on down until the machine idles and restarts it).
    int32_t polls_to_wait_ = kIdleRun;
    uint64_t activity_ = 0;
    void* context_ = nullptr;
    Listener listener_ = nullptr;
};

}  // namespace pc
