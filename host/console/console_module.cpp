// The terminal console module's side: its entry point, and the program's calls the console
// makes (host/signal_state.h, host/system_locale.h) passed on to the program that loaded it.
#include "host/console/console_module.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "host/console/tty_console.h"
#include "host/signal_state.h"
#include "host/system_locale.h"

namespace host {

namespace {

const ConsoleHostCalls* program = nullptr;

}  // namespace

void set_emergency_restore(int fd, const termios& mode, std::string_view bytes) {
    program->set_emergency_restore(fd, &mode, bytes.data(), bytes.size());
}

void clear_emergency_restore() {
    program->clear_emergency_restore();
}

bool take_window_changed() noexcept {
    return program->take_window_changed();
}

void use_system_locale() {
    program->use_system_locale();
}

}  // namespace host

extern "C" __attribute__((visibility("default"))) host::TerminalConsole* zelquin_console_open(
    const char* version, const host::ConsoleHostCalls* calls, int in_fd, int out_fd) {
    if (version == nullptr || std::strcmp(version, ZELQUIN_CONSOLE_MODULE_VERSION) != 0 ||
        calls == nullptr)
        return nullptr;
    host::program = calls;
    try {
        return new host::TtyConsole(in_fd, out_fd);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

static_assert(std::is_same_v<decltype(&zelquin_console_open), ConsoleModuleOpen>);
