// The monitor's frame reader on any byte stream, split anywhere: it gives the same frames
// however the stream is cut into reads, each frame is the stream's next bytes (written again,
// they are what was read), it refuses a stream once a header announces an oversized payload,
// and the screen and key payloads it yields parse only at their own lengths and write back
// as they were.
//
// Input: the first byte seeds the split points; the rest is the stream from the peer.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host/monitor/monitor_protocol.h"

namespace {

namespace monitor = host::monitor;

struct Outcome {
    std::string frames;  // every frame taken, written again
    bool refused = false;
};

// Feeds the stream in pieces (lengths from seed; 0 feeds it whole), taking the frames
// complete after each piece.
Outcome read_frames(std::span<const uint8_t> stream, uint32_t seed) {
    monitor::FrameReader reader;
    Outcome outcome;
    for (size_t at = 0; at < stream.size() && !outcome.refused;) {
        size_t length = stream.size() - at;
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            length = std::min<size_t>(length, (seed >> 16) % 9);
        }
        outcome.refused = !reader.feed(stream.subspan(at, length));
        at += length;
        while (std::optional<monitor::Frame> frame = reader.next()) {
            FUZZ_CHECK(frame->payload.size() <= monitor::kMaxPayload);
            monitor::append_frame(outcome.frames, frame->type, frame->payload);
            if (auto snapshot = monitor::parse_screen(frame->payload)) {
                FUZZ_CHECK(frame->payload.size() == monitor::kScreenPayload);
                std::string again;
                monitor::append_screen(again, *snapshot);
                FUZZ_CHECK(again.substr(3) == frame->payload);
            }
            if (auto key = monitor::parse_key(frame->payload)) {
                std::string again;
                monitor::append_key(again, *key);
                FUZZ_CHECK(again.substr(3) == frame->payload);
            }
        }
    }
    if (outcome.refused) FUZZ_CHECK(!reader.next());
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::span<const uint8_t> stream(data + 1, size - 1);
    const Outcome whole = read_frames(stream, 0);
    const Outcome pieces = read_frames(stream, data[0] | 1u);
    const std::string bytes(reinterpret_cast<const char*>(stream.data()), stream.size());
    FUZZ_CHECK(pieces.refused == whole.refused);
    for (const Outcome* outcome : {&whole, &pieces})
        FUZZ_CHECK(bytes.compare(0, outcome->frames.size(), outcome->frames) == 0);
    if (whole.refused) {
        // Read at once, the oversized header is seen before any frame is taken; in pieces,
        // the frames ahead of it may have been taken by then.
        FUZZ_CHECK(whole.frames.empty());
    } else {
        FUZZ_CHECK(pieces.frames == whole.frames);
        FUZZ_CHECK(bytes.size() - whole.frames.size() < 3 + monitor::kMaxPayload);
    }
    return 0;
}
