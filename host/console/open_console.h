// The sysop's terminal console on standard input and output, for the door and the watcher.
// A program links one of two definitions: console_linked.cpp, the console in the program
// itself (what door_host gives a door author's door), or host/console_loader.cpp, the console
// as a module loaded only when it is wanted (the zelquin program's: a door without a console
// never loads the terminal libraries).
#pragma once

#include <memory>
#include <string>

#include "host/interfaces.h"

namespace host {

// The console, not yet started; null with the reason in error when it cannot be had (its
// module missing or broken).
std::unique_ptr<TerminalConsole> open_terminal_console(std::string& error);

}  // namespace host
