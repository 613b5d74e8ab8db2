// The line of a COM port that no --comN option attached: a modem that is ready (CTS, DSR)
// and has no call (no carrier). The first time the door raises DTR on it (installing its
// driver there) one warning names the option that would give the port a caller.
#pragma once

#include <cstdio>

#include "host/line.h"

namespace host {

class UnattachedLine : public Line {
  public:
    // com: 1..4; warnings go to `warnings` (standard error by default).
    explicit UnattachedLine(int com, std::FILE* warnings = stderr)
        : com_(com), warnings_(warnings) {
        set_modem_inputs(kCts | kDsr);
    }

    bool warned() const { return warned_; }

    void set_control(bool dtr, bool rts) override;

    void add_poll_fds(std::vector<pollfd>&) override {}
    void pump() override { transmitted().clear(); }  // sent to no one
    void finish() override {}

  private:
    int com_;
    std::FILE* warnings_;
    bool warned_ = false;
};

}  // namespace host
