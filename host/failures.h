// The door's failures as the sysop reads them on standard error. Every host error (exit
// status 2) is reported through here, so that whatever else records them has one place to
// hook in; so is the DOS program's standard output when it has no screen, and the end of a
// run that failed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pc {
class Machine;
}

namespace host {

// The name messages begin with ("zelquin"), set once at start.
void set_program_name(std::string name);
const std::string& program_name();

// What else is told of every host error (the log); null for nothing.
void set_host_error_hook(std::function<void(std::string_view message)> hook);

// A host error: "zelquin: message" and a line feed on standard error, then the hook. Returns
// 2, the exit status of a host error.
int report_host_error(std::string_view message);

// A host error found while the DOS program runs: reported as above, then the program ends
// with status 2 (its exit routines run first).
[[noreturn]] void end_with_host_error(pc::Machine& machine, std::string_view message);

// Whether the sysop's terminal shows the PC's screen now: host errors are then also kept, to
// be shown again once it is given back (report_run_end).
void set_console_shown(bool shown);

// The DOS program's standard output where it has no screen: on standard error, as above.
void write_program_output(std::string_view text);

// What the DOS program wrote to its standard output, the DOS path of the file it looked for
// last ("Z:\\DOOR32.SYS") replaced by that file's host path, as the log shows its messages.
std::string output_with_host_paths(pc::Machine& machine);

// The end of a run with `status`, the terminal given back. For status 1 or 2: what the program
// wrote and the host errors, shown again when a console showed them (console_text: the
// program's output as the screen showed it, or its screen's text); after a start-up failure
// the DOS file layer saw fail on a file (pc/dos_filesystem.h failed_path), "zelquin: looked for
// PATH"; standard error left at the start of a line.
void report_run_end(pc::Machine& machine, int status, bool had_console,
                    const std::string& console_text);

}  // namespace host
