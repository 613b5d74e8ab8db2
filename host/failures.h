// The door's failures as the sysop reads them on standard error. Every host error (exit
// status 2) is reported through here, so that whatever else records them has one place to
// hook in.
#pragma once

#include <functional>
#include <string>
#include <string_view>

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
// with status 2 through the PC's exit.
[[noreturn]] void end_with_host_error(std::string_view message);

}  // namespace host
