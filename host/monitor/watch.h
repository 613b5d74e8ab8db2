// The watcher's side of --watch=PATH, a door started with --monitor=PATH at the other end of
// the socket: it takes the door's frames (its screen, its bell, a notice, a refusal) and sends
// the sysop's keys to the door as local keys, so that chat, the time keys, F9 and the rest
// work as at the door's own console, but for Alt-D, whose shell a door opens only on the
// sysop's own terminal (the door's notice then covers the bottom row for a few seconds).
// Ctrl-] detaches the watcher; the door and its caller carry on.
// Launch (host/watch_main.h) draws the screen on the terminal console and reads the keys.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "host/interfaces.h"
#include "host/monitor/monitor_protocol.h"

namespace host {

// The key that detaches the watcher instead of going to the door (as telnet's escape).
inline constexpr uint8_t kWatchDetachAscii = 0x1D;  // Ctrl-]

class Watcher final : public KeySink {
  public:
    enum class Answer { screen, refused, none };

    Watcher() = default;
    ~Watcher() override;
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Connects to the door's socket; false with the reason ("--watch=PATH: ...").
    bool connect(const std::string& path, std::string& error);
    int fd() const { return fd_; }

    // Waits for the door's first answer: its screen, or why it refuses the watcher (reason).
    Answer first_answer(std::string& reason);
    // Reads what the door sent once its descriptor is readable: false at the end of the
    // connection (reason empty) or when the door refused the watcher (reason).
    bool receive(std::string& reason);

    // The door's screen as its last frame showed it, the door's notice over its bottom row
    // while that is shown.
    ScreenSnapshot screen() const;
    // The longest the terminal may wait for keys (asked: the console's wish, -1 for ever):
    // no longer than until the notice is due to go.
    int poll_ms(int asked) const;
    // Takes the notice off the screen once its time is up.
    void expire_notice();
    // Whether the door rang since the last call.
    bool take_bell();

    // A key the console decoded: queued for the door, or the detach key.
    void push_key(uint16_t key) override;
    // Sends the queued keys; false once the sysop detached.
    bool send_keys();

  private:
    bool take_frames(std::string& reason);

    int fd_ = -1;
    monitor::FrameReader reader_;
    monitor::Snapshot shown_;
    std::string notice_;  // the door's notice, shown until notice_until_
    std::chrono::steady_clock::time_point notice_until_{};
    mutable std::string noticed_cells_;  // shown_'s cells with the notice over the bottom row
    bool have_screen_ = false;
    uint64_t generation_ = 0;
    bool bell_ = false;
    std::string keys_out_;
    bool detached_ = false;
};

}  // namespace host
