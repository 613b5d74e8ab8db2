// The bounded byte queue between a serial line and its UART, apart from the line's interface:
// the UART's inline THR path appends to it, so every caller of the port services sees this
// and not the line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace pc {

// Bytes between a line and its UART: one side appends, the other takes from the front. Full
// at its limit, where the side that appends holds its byte back. The bytes lie in one buffer
// from start_ to end_; the buffer grows (or its taken front is reused) when a byte has no
// room behind end_. They are kept as a byte type of the queue's own, which the compiler knows
// to alias nothing else (a uint8_t store might be any object's): a byte appended does not
// make the port services read the machine's state again. They are read as uint8_t.
class ByteQueue {
    enum class Byte : uint8_t {};

  public:
    static constexpr size_t kUnbounded = ~size_t(0);

    ByteQueue() = default;
    ByteQueue(const ByteQueue&) = delete;
    ByteQueue& operator=(const ByteQueue&) = delete;

    size_t size() const { return size_t(end_ - start_); }
    bool empty() const { return end_ == start_; }
    bool full() const { return size() >= limit_; }
    size_t room() const { return full() ? 0 : limit_ - size(); }
    // Appends the byte when it has room with nothing else to do (the UART's THR path): below
    // the limit, in the buffer as it is, and no wake wanted (which the UART's slower path sees
    // to first). False otherwise, and the byte is not taken: a queue that never held a byte
    // has no buffer yet, which an append the slower way makes. A comparison and a store.
    [[gnu::always_inline]] bool push_at_once(uint8_t byte) {
        if (end_ >= stop_) [[unlikely]]
            return false;
        *end_++ = Byte(byte);
        return true;
    }
    // Set by a line whose wire is quiet: the first byte appended then asks for the host's
    // service once the program's burst of output ends, so that a lone byte (a key's echo)
    // leaves at once and a burst in one write.
    bool wants_wake() const { return wants_wake_; }
    void set_wants_wake(bool on) {
        wants_wake_ = on;
        restop();
    }
    void set_limit(size_t limit) {
        limit_ = limit;
        restop();
    }

    void push(uint8_t byte) {
        if (end_ == buffer_end()) make_room(1);
        *end_++ = Byte(byte);
        restop();
    }
    void push(std::span<const uint8_t> bytes) {
        if (bytes.empty()) return;
        if (size_t(buffer_end() - end_) < bytes.size()) make_room(bytes.size());
        std::memcpy(end_, bytes.data(), bytes.size());
        end_ += bytes.size();
        restop();
    }
    uint8_t pop() {
        const auto byte = uint8_t(*start_++);
        if (start_ == end_)
            clear();
        else
            restop();
        return byte;
    }
    std::span<const uint8_t> contents() const {
        return {reinterpret_cast<const uint8_t*>(start_), size()};
    }
    friend bool operator==(const ByteQueue& a, const ByteQueue& b) {
        const auto x = a.contents(), y = b.contents();
        return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    void clear() {
        start_ = end_ = buffer_.get();
        restop();
    }

  private:
    Byte* buffer_end() const { return buffer_.get() + capacity_; }
    // Room for `more` bytes behind end_: the taken front reused when that is enough and at
    // least half the buffer, a buffer twice as large otherwise.
    void make_room(size_t more) {
        const size_t held = size();
        const size_t taken = size_t(start_ - buffer_.get());
        if (taken >= capacity_ / 2 && capacity_ - held >= more) {
            std::memmove(buffer_.get(), start_, held);
        } else {
            size_t capacity = capacity_ ? capacity_ * 2 : kFirstCapacity;
            while (capacity < held + more)
                capacity *= 2;
            auto bigger = std::make_unique_for_overwrite<Byte[]>(capacity);
            if (held) std::memcpy(bigger.get(), start_, held);
            buffer_ = std::move(bigger);
            capacity_ = capacity;
        }
        start_ = buffer_.get();
        end_ = start_ + held;
        restop();
    }
    // Where a byte appended at once may go no further: the limit or the buffer's end, whichever
    // comes first (at the front while a wake is wanted: no room), so that push_at_once() is
    // one comparison.
    void restop() {
        if (wants_wake_) {
            stop_ = start_;
            return;
        }
        const size_t to_end = size_t(buffer_end() - start_);
        stop_ = start_ + (limit_ < to_end ? limit_ : to_end);
    }

    static constexpr size_t kFirstCapacity = 256;

    std::unique_ptr<Byte[]> buffer_;
    size_t capacity_ = 0;
    Byte* start_ = nullptr;
    Byte* end_ = nullptr;
    Byte* stop_ = nullptr;
    size_t limit_ = kUnbounded;
    bool wants_wake_ = false;
};

}  // namespace pc
