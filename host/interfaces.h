// The interfaces the host's tenants share, below everything else in host/: what the idle wait
// watches (a line), what answers the program's requests for handed-over lines, and what shows
// the machine's screen besides the terminal console (a watcher).
#pragma once

#include <poll.h>

#include <string_view>
#include <vector>

namespace pc {
class Machine;
}

namespace host {

// Something with descriptors for the idle wait to watch (a host line). add_poll_fds appends
// the descriptors with the events wanted now; pump moves bytes without blocking and is called
// at every service and after every wait.
class Waitable {
  public:
    virtual ~Waitable() = default;
    virtual void add_poll_fds(std::vector<pollfd>& fds) = 0;
    virtual void pump() = 0;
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

// Something besides the terminal console that shows the machine's screen (a watcher):
// present is called at every service (idle false) and before every wait (idle true).
class ScreenView {
  public:
    virtual ~ScreenView() = default;
    virtual void present(pc::Machine& machine, bool idle) = 0;
    virtual void bell() {}
};

}  // namespace host
