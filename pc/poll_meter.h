// The program's polls as the machine counts them: a run of polls that found nothing new (the
// same status, no key, the same clock reading) makes the machine idle; anything new ends the
// run. Devices report their polls here directly, so that a status read costs no call.
#pragma once

#include <cstdint>

namespace pc {

class PollMeter {
  public:
    // Empty polls in a row after which the machine idles.
    static constexpr int kIdleRun = 48;
    using Idle = void (*)(void* context);

    PollMeter(void* context, Idle idle) : context_(context), idle_(idle) {}

    void found_nothing() {
        if (++empty_polls_ >= kIdleRun) [[unlikely]]
            idle_(context_);
    }
    void news() {
        empty_polls_ = 0;
        ++activity_;
    }
    void restart() { empty_polls_ = 0; }
    // Counts news(), so that an idle notices what happened while it prepared.
    uint64_t activity() const { return activity_; }

  private:
    void* context_;
    Idle idle_;
    int empty_polls_ = 0;
    uint64_t activity_ = 0;
};

}  // namespace pc
