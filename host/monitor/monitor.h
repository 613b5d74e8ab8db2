// --monitor=PATH: the door's local screen offered to one watcher (zelquin --watch=PATH) on a
// Unix socket, and the watcher's keys taken as the sysop's. The socket is made with mode
// 0600 and a peer whose user is not the door's is refused, as is a second watcher while one
// is attached. A watcher that leaves changes nothing for the caller.
//
// The screen goes out whole (host/monitor_protocol.h) when it changed, at most once every
// 16 ms while the door is busy and at once when it idles; a watcher still reading the last
// one gets the newest when it is done. The socket and the watcher's connection are watched
// in the host's idle poll(): a door nobody watches, and one whose watcher types nothing,
// costs nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "host/interfaces.h"
#include "host/monitor/monitor_protocol.h"

namespace host {

class MonitorServer final : public Waitable, public ScreenView {
  public:
    MonitorServer() = default;
    ~MonitorServer() override;
    MonitorServer(const MonitorServer&) = delete;
    MonitorServer& operator=(const MonitorServer&) = delete;

    // Listens on path. A socket left there by a door that is gone is replaced; a live one, or
    // anything that is not a socket, is not touched (false with the reason).
    bool listen(const std::string& path, std::string& error);
    // Where the watcher's keys go (the machine's keyboard), and the screen as it is now, for a
    // watcher that attaches or has taken the last frame between two presents.
    void set_key_sink(KeySink* keys) { keys_ = keys; }
    void set_screen(std::function<ScreenSnapshot()> current) { current_ = std::move(current); }
    bool watched() const { return client_ >= 0; }

    void add_poll_fds(std::vector<pollfd>& fds) override;
    void pump() override;
    void present(const ScreenSnapshot& screen, bool idle) override;
    void bell() override;
    void notice(std::string_view text) override;

    // Closes the watcher's connection and the socket, and removes the socket's path.
    void close_all();

  private:
    void accept_watchers();
    void refuse(int fd, std::string_view why);
    void read_keys();
    void send_screen(const ScreenSnapshot& screen);
    void flush();
    void drop_watcher();

    std::string path_;
    dev_t device_ = 0;  // the socket file's identity, so that only ours is removed
    ino_t inode_ = 0;
    int listener_ = -1;
    int client_ = -1;
    KeySink* keys_ = nullptr;
    std::function<ScreenSnapshot()> current_;
    monitor::FrameReader reader_;
    std::string out_;
    size_t out_start_ = 0;
    bool screen_due_ = false;  // the watcher has not seen the screen as it is
    uint64_t sent_generation_ = 0;
    std::chrono::steady_clock::time_point last_frame_{};
};

}  // namespace host
