// The zelquin program's terminal console: its module (host/console/console_module.h) loaded
// the first time a console is wanted, so that a door without one never loads ncursesw and
// libtermkey. The module is looked for beside the program (the build folder) and in the
// package's library folder as seen from the program's (bin/../lib/<multiarch>/zelquin, so
// that an unpacked or relocated installation finds its own); never where the environment or
// the working folder could steer it.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "host/console/console_module.h"
#include "host/console/open_console.h"
#include "host/signal_state.h"
#include "host/system_locale.h"

namespace host {

namespace {

void restore_call(int fd, const termios* mode, const char* bytes, size_t size) {
    set_emergency_restore(fd, *mode, std::string_view(bytes, size));
}

bool window_call() {
    return take_window_changed();
}

const ConsoleHostCalls kProgramCalls = {restore_call, clear_emergency_restore, window_call,
                                        use_system_locale};

// Where the module may be, in the order looked at: beside the program's file and in the
// installation's library folder; only the latter, by its full path, when /proc does not say
// where the program is.
std::vector<std::string> module_paths() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string program(exe, n > 0 ? size_t(n) : 0);
    const size_t slash = program.rfind('/');
    if (slash == std::string::npos)
        return {std::string(ZELQUIN_CONSOLE_MODULE_DIR) + "/" + kConsoleModuleFile};
    const std::string folder = program.substr(0, slash + 1);
    std::string installed = ZELQUIN_CONSOLE_MODULE_FROM_BIN;
    if (installed.front() != '/') installed = folder + installed;
    return {folder + kConsoleModuleFile, installed + "/" + kConsoleModuleFile};
}

}  // namespace

std::unique_ptr<TerminalConsole> open_terminal_console(std::string& error) {
    use_system_locale();  // the loader's reasons are the system's texts; the console reads it
    static ConsoleModuleOpen open = nullptr;  // the module stays loaded until the program ends
    static std::string path;
    if (open == nullptr) {
        const std::vector<std::string> paths = module_paths();
        path = paths.back();
        for (const std::string& candidate : paths)
            if (access(candidate.c_str(), F_OK) == 0) {
                path = candidate;
                break;
            }
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            error = "cannot load the terminal console (" + path + "): " + dlerror();
            return nullptr;
        }
        open = reinterpret_cast<ConsoleModuleOpen>(dlsym(module, kConsoleModuleEntry));
        if (open == nullptr) {
            error = "cannot load the terminal console (" + path + "): " + dlerror();
            dlclose(module);
            return nullptr;
        }
    }
    TerminalConsole* console = open(ZELQUIN_CONSOLE_MODULE_VERSION, &kProgramCalls, 0, 1);
    if (console == nullptr) {
        error = "cannot load the terminal console (" + path +
                "): not the module of this build of the program (" +
                ZELQUIN_CONSOLE_MODULE_VERSION + ")";
        return nullptr;
    }
    return std::unique_ptr<TerminalConsole>(console);
}

}  // namespace host
