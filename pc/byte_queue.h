// The bounded byte queue between a serial line and its UART, apart from the line's interface:
// the UART's inline THR path appends to it, so every caller of the port services sees this
// and not the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pc {

// Bytes between a line and its UART: one side appends, the other takes from the front. Full
// at its limit, where the side that appends holds its byte back.
class ByteQueue {
  public:
    static constexpr size_t kUnbounded = ~size_t(0);

    size_t size() const { return bytes_.size() - start_; }
    bool empty() const { return bytes_.size() == start_; }
    bool full() const { return size() >= limit_; }
    size_t room() const { return full() ? 0 : limit_ - size(); }
    // Room for a byte with nothing else to do: the UART's one comparison for THR. Not while
    // the line wants waking, which the UART's slower path sees to first.
    bool takes_at_once() const { return bytes_.size() < stop_; }
    // Set by a line whose wire is quiet: the first byte appended then asks for the host's
    // service at the next boundary, so that a lone byte (a key's echo) leaves at once.
    bool wants_wake() const { return wants_wake_; }
    void set_wants_wake(bool on) {
        wants_wake_ = on;
        restop();
    }
    void set_limit(size_t limit) {
        limit_ = limit;
        restop();
    }

    void push(uint8_t byte) { bytes_.push_back(byte); }
    void push(std::span<const uint8_t> bytes) {
        if (start_ != 0 && start_ >= bytes_.size() / 2) compact();
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    uint8_t pop() {
        const uint8_t byte = bytes_[start_++];
        if (start_ == bytes_.size())
            clear();
        else
            restop();
        return byte;
    }
    std::span<const uint8_t> contents() const { return {bytes_.data() + start_, size()}; }
    void clear() {
        bytes_.clear();
        start_ = 0;
        restop();
    }
    // Every byte held, those taken first: a test's line that never takes keeps them all.
    std::vector<uint8_t>& held() { return bytes_; }

  private:
    void compact() {
        bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(start_));
        start_ = 0;
        restop();
    }
    // Where the bytes held reach the limit (none while a wake is wanted), so that
    // takes_at_once() is one comparison.
    void restop() {
        stop_ = wants_wake_ ? 0 : limit_ > kUnbounded - start_ ? kUnbounded : start_ + limit_;
    }

    std::vector<uint8_t> bytes_;
    size_t start_ = 0;
    size_t limit_ = kUnbounded;
    size_t stop_ = kUnbounded;
    bool wants_wake_ = false;
};

}  // namespace pc
