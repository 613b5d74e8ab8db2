// Host errors and the end of a failed run as the sysop reads them on standard error.
#include "host/failures.h"

#include <cstdio>

#include "host/log.h"
#include "host/text.h"
#include "pc/dos_filesystem.h"
#include "pc/machine.h"

namespace host {

namespace {

struct Reporting {
    std::string program = "door";
    std::function<void(std::string_view)> hook;
    bool console_shown = false;
    std::string held;           // host errors while the console showed the PC's screen
    bool line_started = false;  // the program's output left standard error within a line
};

Reporting& reporting() {
    static Reporting state;
    return state;
}

void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void set_program_name(std::string program) {
    reporting().program = std::move(program);
}

const std::string& program_name() {
    return reporting().program;
}

void set_host_error_hook(std::function<void(std::string_view)> function) {
    reporting().hook = std::move(function);
}

int report_host_error(std::string_view message) {
    Reporting& r = reporting();
    const std::string line = r.program + ": " + std::string(message) + "\n";
    write_stderr(line);
    if (r.console_shown) r.held += line;
    if (r.hook) r.hook(message);
    return 2;
}

void end_with_host_error(pc::Machine& machine, std::string_view message) {
    machine.end_program(report_host_error(message));
}

void set_console_shown(bool shown) {
    reporting().console_shown = shown;
}

void write_program_output(std::string_view text) {
    if (text.empty()) return;
    write_stderr(cp437_for_stderr(text));
    reporting().line_started = text.back() != '\n';
}

std::string output_with_host_paths(pc::Machine& machine) {
    std::string text = machine.stdout_text();
    const std::string& dos = machine.files().looked_for_as_given();
    const std::string& path = machine.files().looked_for();
    if (dos.empty() || path.empty()) return text;
    for (size_t at = text.find(dos); at != std::string::npos; at = text.find(dos, at + path.size()))
        text.replace(at, dos.size(), path);
    return text;
}

void report_run_end(pc::Machine& machine, int status, bool had_console,
                    const std::string& console_text) {
    Reporting& r = reporting();
    r.console_shown = false;
    if (status == 1 || status == 2) {
        if (had_console) {
            std::string shown;
            for (char c : console_text)
                if (c != '\a' && c != '\r') shown += c;
            if (!shown.empty() && shown.back() != '\n') shown += '\n';
            write_stderr(shown + r.held);
        } else if (r.line_started) {
            write_stderr("\n");
        }
        // A start-up failure after the DOS file layer failed to find, open or read a file:
        // the host path it looked for, as the log writes a value (a control byte in a folder's
        // name must not reach the sysop's terminal as one).
        const std::string& failed = machine.files().failed_path();
        if (status == 1 && !failed.empty())
            write_stderr(r.program + ": looked for " + log_value(failed) + "\n");
    } else if (r.line_started) {
        write_stderr("\n");
    }
    r.held.clear();
    r.line_started = false;
}

}  // namespace host
