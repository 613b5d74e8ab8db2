// The DOS program's command line, exit, standard streams, heap and child programs.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/machine_state.h"

namespace pc {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// "C:\DOS\COMMAND.COM" and "command" both name the command interpreter.
bool names_command_interpreter(std::string_view name) {
    const size_t cut = name.find_last_of("\\/:");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    return equal_ignoring_case(name, "COMMAND.COM") || equal_ignoring_case(name, "COMMAND");
}

}  // namespace

int dos_argc() {
    return int(call_state().args.size());
}

char* dos_argv(int index) {
    Machine::State& s = call_state();
    if (index < 0 || size_t(index) >= s.args.size()) return nullptr;
    return s.args[size_t(index)].data();
}

const char* dos_getenv(const char* name) {
    Machine::State& s = call_state();
    if (!name) return nullptr;
    for (const auto& [variable, value] : s.environment)
        if (equal_ignoring_case(variable, name)) return value.c_str();
    return nullptr;
}

int dos_atexit(void (*routine)()) {
    Machine::State& s = call_state();
    if (!routine) return -1;
    s.exit_routines.push_back(routine);
    return 0;
}

void dos_exit(int status) {
    // Machine::exit_program's steps, thrown from here: one frame fewer for the unwinder to
    // search and clean up on the way to Machine::run.
    call_state().run_exit_routines();
    throw ProgramExit{status};
}

void dos_log_event(const char* name, const EventField* fields, int count) {
    Machine& machine = call_state().self;
    LogEvent event{name ? name : "", {}};
    for (int i = 0; i < count; ++i) {
        if (fields[i].key)
            event.fields.emplace_back(fields[i].key, fields[i].value ? fields[i].value : "");
    }
    machine.log_event(std::move(event));
}

int dos_printf(const char* format, ...) {
    Machine& machine = call_state().self;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return length;
    }
    std::string text(size_t(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.resize(size_t(length));
    machine.write_stdout(text);
    return length;
}

int dos_puts(const char* text) {
    Machine& machine = call_state().self;
    const std::string_view view(text);
    machine.write_stdout(view);
    return int(view.size());
}

char* dos_gets(char* buffer, size_t size) {
    Machine& machine = call_state().self;
    std::string line;
    if (!machine.read_stdin_line(line)) return nullptr;
    if (size == 0) return nullptr;
    const size_t n = std::min(line.size(), size - 1);
    std::memcpy(buffer, line.data(), n);
    buffer[n] = '\0';
    return buffer;
}

void* dos_malloc(size_t size) {
    Machine::State& s = call_state();
    if (s.fail_countdown > 0 && --s.fail_countdown == 0) return nullptr;
    return std::malloc(size ? size : 1);
}

void dos_free(void* block) {
    call_state();
    std::free(block);
}

bool dos_shell_allowed() {
    Machine::State& s = call_state();
    if (s.command_interpreter) return true;  // the test's
    return s.host && s.host->shell_allowed(s.self);
}

// Only the command interpreter can be run: the test's, else the host's; any other program
// cannot be started (-1).
int dos_spawnlp(const char* name, const char* arg0) {
    (void)arg0;
    Machine::State& s = call_state();
    if (!name || !names_command_interpreter(name)) return -1;
    int status = -1;
    if (s.command_interpreter)
        status = s.command_interpreter();
    else if (s.host) {
        s.write_asked_lines();
        status = s.host->run_command_interpreter(s.self);
    }
    s.note_activity();
    return status;
}

}  // namespace pc
