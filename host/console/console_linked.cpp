// The terminal console linked into the program itself.
#include "host/console/open_console.h"
#include "host/console/tty_console.h"

namespace host {

std::unique_ptr<TerminalConsole> open_terminal_console(std::string& error) {
    (void)error;
    return std::make_unique<TtyConsole>();
}

}  // namespace host
