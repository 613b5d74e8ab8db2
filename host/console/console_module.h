// The terminal console as a loadable module: what a program and the module it loads
// (console_module.cpp, built as zelquin-console.so) agree on. The program hands the module the
// calls that must reach the program's own state (the signal handlers' terminal restore and
// window-size flag, host/signal_state.h; the system locale's loading); the module hands back a
// console. Only plain values and the interfaces of host/interfaces.h cross: the module has a C++
// runtime of its own.
#pragma once

#include <termios.h>

#include <cstddef>

#include "host/interfaces.h"

namespace host {

// The module's file name, beside the program in the build folder and in the package's
// library folder (host/console_loader.cpp).
inline constexpr char kConsoleModuleFile[] = "zelquin-console.so";
// Its one exported symbol, of type ConsoleModuleOpen.
inline constexpr char kConsoleModuleEntry[] = "zelquin_console_open";

struct ConsoleHostCalls {
    void (*set_emergency_restore)(int fd, const termios* mode, const char* bytes, size_t size);
    void (*clear_emergency_restore)();
    bool (*take_window_changed)();
    void (*use_system_locale)();  // host/system_locale.h, the program's: loaded once a process
};

}  // namespace host

// A console on in_fd and out_fd (not started), calling the program through calls (which stay
// valid while the program runs), or null when version is not the module's own
// (ZELQUIN_CONSOLE_MODULE_VERSION: the program and its module come from one build).
extern "C" {
using ConsoleModuleOpen = host::TerminalConsole* (*)(const char* version,
                                                     const host::ConsoleHostCalls* calls, int in_fd,
                                                     int out_fd);
}
