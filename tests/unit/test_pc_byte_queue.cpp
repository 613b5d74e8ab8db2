// The byte queue between a line and its UART: order kept through growth and the reuse of its
// taken front, and the limit and a wanted wake as the UART's append at once sees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "pc/byte_queue.h"

namespace {

std::vector<uint8_t> held(const pc::ByteQueue& queue) {
    const auto bytes = queue.contents();
    return {bytes.begin(), bytes.end()};
}

// Appends of single bytes and of runs, takes and clears, against a plain deque: the runs are
// long enough to outgrow the buffer and the takes to leave a front worth reusing.
TEST(PcByteQueue, BytesLeaveInTheOrderTheyCame) {
    pc::ByteQueue queue;
    std::deque<uint8_t> model;
    std::mt19937 random(26);
    uint8_t next = 0;
    for (int step = 0; step < 20000; ++step) {
        const unsigned what = random() % 100;
        if (what < 40) {
            queue.push(next);
            model.push_back(next++);
        } else if (what < 50) {
            std::vector<uint8_t> run(random() % 700);
            for (uint8_t& byte : run)
                byte = next++;
            queue.push(run);
            model.insert(model.end(), run.begin(), run.end());
        } else if (what < 55) {
            if (queue.push_at_once(next)) model.push_back(next);
            ++next;
        } else if (what < 99) {
            ASSERT_EQ(queue.empty(), model.empty()) << step;
            if (model.empty()) continue;
            ASSERT_EQ(queue.pop(), model.front()) << step;
            model.pop_front();
        } else {
            queue.clear();
            model.clear();
        }
        ASSERT_EQ(queue.size(), model.size()) << step;
    }
    EXPECT_EQ(held(queue), std::vector<uint8_t>(model.begin(), model.end()));
}

// The append at once takes a byte only below the limit, counted from the front as it moves,
// and never while the line wants waking (the UART's slower path asks for the host first) or
// before the queue has a buffer.
TEST(PcByteQueue, AppendAtOnceStopsAtTheLimitAndForAWake) {
    struct Case {
        const char* name;
        size_t limit;
        size_t before;  // bytes pushed first
        size_t taken;   // of those, taken off the front
        bool wake;
        bool at_once;
    } cases[] = {
        {"never used: no buffer yet", pc::ByteQueue::kUnbounded, 0, 0, false, false},
        {"empty, unbounded", pc::ByteQueue::kUnbounded, 1, 1, false, true},
        {"a limit of none", 0, 0, 0, false, false},
        {"one below the limit", 8, 7, 0, false, true},
        {"at the limit", 8, 8, 0, false, false},
        {"at the limit, one taken", 8, 8, 1, false, true},
        {"past the first buffer", pc::ByteQueue::kUnbounded, 1000, 0, false, true},
        {"a wake wanted", pc::ByteQueue::kUnbounded, 0, 0, true, false},
        {"a wake wanted, bytes waiting", 8, 3, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::ByteQueue queue;
        queue.set_limit(c.limit);
        std::vector<uint8_t> expected;
        for (size_t i = 0; i < c.before; ++i) {
            queue.push(uint8_t(i));
            expected.push_back(uint8_t(i));
        }
        for (size_t i = 0; i < c.taken; ++i)
            queue.pop();
        expected.erase(expected.begin(), expected.begin() + std::ptrdiff_t(c.taken));
        queue.set_wants_wake(c.wake);
        EXPECT_EQ(queue.push_at_once(0xA5), c.at_once);
        if (c.at_once) expected.push_back(0xA5);
        EXPECT_EQ(held(queue), expected);
        EXPECT_EQ(queue.full(), expected.size() >= c.limit);
    }
}

}  // namespace
