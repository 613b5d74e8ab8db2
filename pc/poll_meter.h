// The program's polls as the machine counts them: a run of polls that found nothing new (the
// same status, no key, the same clock reading) means the program waits; anything new ends the
// run. Devices report their polls here directly, so that a status read costs no call. The
// meter only marks the wait, by giving the next platform-call boundary work: the machine
// idles there, never inside a device's register access. A byte for a quiet line is marked the
// same way: the host is serviced at the next boundary, and the line writes it.
#pragma once

#include <cstdint>

namespace pc {

class PollMeter {
  public:
    // Empty polls in a row after which the program counts as waiting.
    static constexpr int kIdleRun = 48;

    PollMeter() = default;
    PollMeter(const PollMeter&) = delete;
    PollMeter& operator=(const PollMeter&) = delete;

    // The boundary limit the meter zeroes when the run is complete (the machine's core); a
    // meter that is not wired zeroes one of its own.
    void wire(uint32_t* boundary_limit) { limit_ = boundary_limit ? boundary_limit : &spare_; }

    void found_nothing() {
        if (++empty_polls_ >= kIdleRun) [[unlikely]]
            mark_waiting();
    }
    void news() {
        empty_polls_ = 0;
        ++activity_;
    }
    bool waiting() const { return empty_polls_ >= kIdleRun; }
    void output_for_quiet_line() {
        output_ = true;
        *limit_ = 0;
    }
    bool output_marked() const { return output_; }
    bool take_output() {
        const bool marked = output_;
        output_ = false;
        return marked;
    }
    // The machine idled: a new run starts.
    void restart() { empty_polls_ = 0; }
    // Counts news(), so that an idle notices what happened while it prepared.
    uint64_t activity() const { return activity_; }

  private:
    void mark_waiting() {
        empty_polls_ = kIdleRun;  // stays marked, without counting on
        *limit_ = 0;
    }

    uint32_t spare_ = 0;
    uint32_t* limit_ = &spare_;
    int empty_polls_ = 0;
    bool output_ = false;
    uint64_t activity_ = 0;
};

}  // namespace pc
