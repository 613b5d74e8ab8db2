// What the machine asks of the world it runs in: the Linux host in production, nothing
// (a virtual clock and the test's own hand) in tests.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "pc/log_event.h"

namespace pc {

class Machine;

class Host {
  public:
    virtual ~Host() = default;

    // Moves input into the machine (keys, line bytes, line state) and presents its output
    // (the screen). Called at every idle and regularly while the program runs busily.
    virtual void service(Machine& machine) = 0;
    // Writes what the program sent on the lines, without looking for input: what a quiet
    // line's byte asks for once the program's burst of output ends. The whole service unless
    // the host has a lighter way.
    virtual void write_lines(Machine& machine) { service(machine); }

    // Blocks until input may have arrived or the deadline passes. Called when the program
    // polls without finding anything new.
    virtual void wait(Machine& machine, std::chrono::steady_clock::time_point deadline) = 0;

    // Runs the command interpreter on the sysop's terminal ("COMMAND.COM") and waits for it.
    // Returns its exit status, or -1 when it could not be started (there is no such terminal).
    virtual int run_command_interpreter(Machine& machine) = 0;

    // Whether a program may run on the sysop's terminal now (pc.h dos_shell_allowed): false,
    // the sysop told why where they watch, when the door has no terminal of the sysop's.
    virtual bool shell_allowed(Machine& machine) {
        (void)machine;
        return false;
    }

    // The speaker: a tone started (hertz > 0) or silenced (0).
    virtual void speaker(Machine& machine, unsigned hertz) {
        (void)machine;
        (void)hertz;
    }

    // A line the program asks for at run time (pc.h comm_attach_line): attaches it to the
    // machine's port, or keeps the line the host was told to use there. False when it cannot.
    virtual bool attach_line(Machine& machine, int com, std::string_view description) {
        (void)machine;
        (void)com;
        (void)description;
        return false;
    }
    // A caller the drop file calls local (pc.h comm_attach_local_caller): false when the
    // local console is the sysop's, else that caller's line attached to the port.
    virtual bool attach_local_caller(Machine& machine, int com) {
        (void)machine;
        (void)com;
        return false;
    }
    // Whether the program inherited the handle (descriptor) open.
    virtual bool handle_open(int handle) {
        (void)handle;
        return false;
    }

    // An event the program told of (pc.h dos_log_event), for the host's log.
    virtual void log_event(Machine& machine, const LogEvent& event) {
        (void)machine;
        (void)event;
    }

    // Standard output and input of the DOS program when the machine has no screen console.
    virtual void write_stdout(std::string_view text) = 0;
    virtual bool read_stdin_line(std::string& line) = 0;  // false at the end of input
};

}  // namespace pc
