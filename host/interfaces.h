// The interfaces the host's tenants share, below everything else in host/: what the idle wait
// watches (a line), what answers the program's requests for handed-over lines, what shows the
// machine's screen (the terminal console, a watcher), where the sysop's keys go, and the
// terminal console as its users see it.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pc {
class Machine;
}

namespace host {

// Something with descriptors for the idle wait to watch (a host line). add_poll_fds appends
// the descriptors with the events wanted now; pump moves bytes without blocking and is called
// at every service and after every wait; write_out only writes what waits to be written (a
// line's output), where that is lighter than a pump.
class Waitable {
  public:
    virtual ~Waitable() = default;
    virtual void add_poll_fds(std::vector<pollfd>& fds) = 0;
    virtual void pump() = 0;
    virtual void write_out() { pump(); }
};

// Answers the program's requests for the lines a BBS handed over (pc/host.h attach_line).
class LineRequests {
  public:
    virtual ~LineRequests() = default;
    virtual bool attach_line(pc::Machine& machine, int com, std::string_view description) = 0;
    virtual bool handle_open(int handle) = 0;
    virtual bool attach_local_caller(pc::Machine& machine, int com) {
        (void)machine;
        (void)com;
        return false;
    }
};

// The machine's visible screen as a view draws it: the video mode, the cursor, and the 4,000
// bytes of character and attribute cells, held by whoever made it (the machine's memory, a
// watcher's last frame) until the next call. generation changes whenever anything else here
// may have.
struct ScreenSnapshot {
    static constexpr size_t kCellBytes = 4000;
    static constexpr uint8_t kCursorOff = 0x20;  // a cursor shape's start line at or above

    uint8_t mode = 3;
    uint8_t row = 0, col = 0;  // the cursor, 0-based
    uint8_t cursor_start = 6, cursor_end = 7;
    std::span<const uint8_t> cells;
    uint64_t generation = 0;

    bool cursor_visible() const { return cursor_start < kCursorOff; }
};

// Something that shows the machine's screen (the terminal console, a watcher): present is
// called at every service (idle false) and before every wait (idle true).
class ScreenView {
  public:
    virtual ~ScreenView() = default;
    virtual void present(const ScreenSnapshot& screen, bool idle) = 0;
    virtual void bell() {}
    // A line for the sysop who watches there (why a sysop key did nothing).
    virtual void notice(std::string_view text) { (void)text; }
};

// Where the sysop's keys go (the machine's keyboard): BIOS keystrokes, scan << 8 | ASCII.
class KeySink {
  public:
    virtual ~KeySink() = default;
    virtual void push_key(uint16_t key) = 0;
};

// The sysop's terminal console (host/console/tty_console.h) as the door and the watcher use
// it, whether it is linked into the program or loaded as a module (host/console/open_console.h):
// only trivially copyable values cross it, so that a module with a C++ runtime of its own can
// stand behind it.
class TerminalConsole : public ScreenView {
  public:
    // Takes over the terminal. False when it cannot; start_error then says why (held by the
    // console until the next start).
    virtual bool start() = 0;
    virtual std::string_view start_error() const = 0;
    // Gives the terminal back as it was. Safe to call more than once.
    virtual void stop() = 0;
    virtual bool started() const = 0;
    virtual int input_fd() const = 0;
    // Reads what the terminal sent (when readable) and pushes the keys it makes to keys.
    virtual void read_input(KeySink& keys, bool readable) = 0;
    // Milliseconds until the console wants read_input and present again; -1 when never.
    virtual int input_timeout_ms() const = 0;
    // Draws the screen now when it changed since the last frame, whatever the pacing.
    virtual void flush(const ScreenSnapshot& screen) = 0;
    // The terminal in its normal mode for another program, and back.
    virtual void suspend() = 0;
    virtual void resume() = 0;
};

}  // namespace host
