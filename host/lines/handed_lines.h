// The lines a BBS hands the door at run time: the door reads its drop file (DOOR32.SYS) and
// asks for the connection it names ("fd:5", "stdio"); this attaches it to the COM port in
// place of the placeholder, unless --comN named a line of its own for that port. A
// "door32,telnet" placeholder makes a handle telnet's, a ",utf8" one a UTF-8 caller's.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "host/interfaces.h"
#include "host/lines/line_set.h"

namespace host {

// The descriptors open in this process now.
std::set<int> open_descriptors();

// Whether fd is open and came from the program that started this one. A descriptor survives
// exec only without FD_CLOEXEC, and every one the host opens has it, so an open descriptor
// without it is inherited; so are the sockets socket activation handed over, which the host
// marks close-on-exec (marked_by_activation).
bool inherited_descriptor(int fd);

// Why standard input and output cannot carry a caller ("standard input is not open",
// "standard output is /dev/null"); empty when they can.
std::string stdio_unfit_for_caller();

class HandedLines final : public LineRequests {
  public:
    // texts: the --comN texts (empty or "door32" ports take a handed line). The handles the
    // door may take are the inherited descriptors (inherited_descriptor); messages go to
    // standard error.
    HandedLines(LineSet& lines, const std::array<std::string, 4>& texts);
    // The same with the handles given: the descriptors open when the program started, before
    // the host opened any of its own.
    HandedLines(LineSet& lines, const std::array<std::string, 4>& texts, std::set<int> inherited,
                std::FILE* messages = stderr);

    // Called as a handed line is about to open (before it sets its terminal modes);
    // uses_terminal: it is standard input or output.
    void on_attach(std::function<void(bool uses_terminal)> handler) {
        on_attach_ = std::move(handler);
    }

    // Where a host error found while the door runs goes (a caller the drop file calls local
    // with standard input and output unfit to carry him); it ends the program. Without one the
    // request fails instead.
    void on_host_error(std::function<void(const std::string& message)> handler) {
        on_host_error_ = std::move(handler);
    }

    // The console the door runs with is the sysop's terminal: a caller the drop file calls
    // local is then that sysop, and stays local.
    void set_sysop_console(bool sysop_console) { sysop_console_ = sysop_console; }

    bool attach_line(pc::Machine& machine, int com, std::string_view description) override;
    // A caller the drop file calls local, with no sysop console: the port's own --comN line,
    // else the caller on standard input and output ("stdio"). Standard input and output that
    // cannot carry a caller are a host error (on_host_error).
    bool attach_local_caller(pc::Machine& machine, int com) override;
    // Inherited, still open, and a socket or a terminal: a descriptor the host opened itself
    // is never the caller's. An inherited one of another kind is refused with a message.
    bool handle_open(int handle) override;

  private:
    LineSet& lines_;
    std::array<std::string, 4> texts_;
    std::optional<std::set<int>> inherited_;  // none: inherited_descriptor decides
    std::FILE* messages_;
    std::function<void(bool)> on_attach_;
    std::function<void(const std::string&)> on_host_error_;
    bool sysop_console_ = false;
};

}  // namespace host
