// What a door with --monitor and its watcher (--watch) say to each other on the Unix socket.
// Every message is a frame: one type byte, the payload's length as two bytes (low first),
// then the payload.
//
//   door -> watcher  'S' screen: video mode, cursor row, column (0-based), cursor shape start
//                        and end, then the 4,000 bytes of the visible screen
//                    'B' bell: the door rang (empty)
//                    'N' notice: a line for the sysop (why a key did nothing), as text
//                    'R' refused: why, as text; the door closes the connection after it
//   watcher -> door  'K' key: a BIOS keystroke, scan << 8 | ASCII, two bytes low first
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::monitor {

inline constexpr uint8_t kScreen = 'S';
inline constexpr uint8_t kBell = 'B';
inline constexpr uint8_t kNotice = 'N';
inline constexpr uint8_t kRefused = 'R';
inline constexpr uint8_t kKey = 'K';

inline constexpr size_t kScreenBytes = 4000;
inline constexpr size_t kScreenPayload = 5 + kScreenBytes;
inline constexpr size_t kMaxPayload = 8192;  // anything longer is not a watcher or a door

struct Frame {
    uint8_t type = 0;
    std::string payload;
};

struct Snapshot {
    uint8_t mode = 3;
    uint8_t row = 0, col = 0;
    uint8_t cursor_start = 6, cursor_end = 7;
    std::string cells = std::string(kScreenBytes, '\0');
};

void append_frame(std::string& out, uint8_t type, std::string_view payload);
void append_screen(std::string& out, const Snapshot& snapshot);
void append_key(std::string& out, uint16_t key);

// The snapshot of an 'S' frame's payload; nothing when it has the wrong length.
std::optional<Snapshot> parse_screen(std::string_view payload);
// The key of a 'K' frame's payload; nothing when it has the wrong length.
std::optional<uint16_t> parse_key(std::string_view payload);

// Collects frames from bytes as they arrive, split anywhere.
class FrameReader {
  public:
    // Adds bytes; false once a frame announced a payload above kMaxPayload (the peer speaks
    // something else: drop it).
    bool feed(std::span<const uint8_t> bytes);
    // The next complete frame, if any.
    std::optional<Frame> next();

  private:
    std::string buffer_;
    size_t start_ = 0;
    bool broken_ = false;
};

}  // namespace host::monitor
