// The line of a COM port that no --comN option attached: a modem that is ready (CTS, DSR)
// and has no call (no carrier). The first time the door raises DTR on it (installing its
// driver there) one warning names the option that would give the port a caller.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "host/lines/line.h"

namespace host {

class UnattachedLine : public Line {
  public:
    // com: 1..4; warnings go to `warnings` (standard error by default).
    explicit UnattachedLine(int com, std::FILE* warnings = stderr)
        : com_(com), warnings_(warnings) {
        set_modem_inputs(kCts | kDsr);
    }

    bool warned() const { return warned_; }
    // Called with the warning in its place (the host ends the door with a host error).
    void on_used(std::function<void(const std::string& message)> handler) {
        on_used_ = std::move(handler);
    }

    void set_control(bool dtr, bool rts) override;

    void add_poll_fds(std::vector<pollfd>&) override {}
    void pump() override { transmitted().clear(); }  // sent to no one
    void finish() override {}

  private:
    int com_;
    std::FILE* warnings_;
    bool warned_ = false;
    std::function<void(const std::string&)> on_used_;
};

}  // namespace host
