// The four COM ports' lines as the host runs them: made from the --comN texts, attached to
// the machine's UARTs, pumped at every service, polled in every wait, finished at the end.
#pragma once

#include <poll.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/interfaces.h"
#include "host/lines/line.h"

namespace pc {
class Machine;
}

namespace host {

class LineSet : public Waitable {
  public:
    LineSet() = default;
    LineSet(const LineSet&) = delete;
    LineSet& operator=(const LineSet&) = delete;
    ~LineSet() override { finish(); }

    // Makes each port's line from its LINE text (texts[0] is COM1); a port with empty text
    // gets the line of an unattached port. Every text is checked before any line opens (a
    // tcp: line waits for its caller). False with the message for exit status 2.
    bool open(const std::array<std::string, 4>& texts, std::string& error,
              std::FILE* messages = stderr);

    void attach(pc::Machine& machine);
    // Puts a line the program asked for at run time in place of the port's line (which is
    // finished) and attaches it to the machine.
    void replace(int com, std::unique_ptr<Line> line, pc::Machine& machine);
    Line* line(int com) const { return lines_[com - 1].get(); }
    // Whether a line's connection was served without a call (the host ends at once).
    bool served_without_call() const;

    // The host runtime waits on all of them at once (add_waitable).
    void pump() override;
    void write_out() override;
    void add_poll_fds(std::vector<pollfd>& fds) override;
    // Sends what is left, puts terminals back. The lines stay attached, without a call.
    void finish();

  private:
    std::array<std::unique_ptr<Line>, 4> lines_;
};

}  // namespace host
