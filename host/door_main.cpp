// The host program around a door: options, log, lines, console and monitor set up, the door
// run on the PC, everything given back at the end.
#include "host/door_main.h"

#include <unistd.h>

#include <cstdio>
#include <span>
#include <string>

#include "host/console/open_console.h"
#include "host/failures.h"
#include "host/host_runtime.h"
#include "host/lines/handed_lines.h"
#include "host/lines/line_factory.h"
#include "host/lines/line_fd.h"
#include "host/lines/line_set.h"
#include "host/lines/line_unattached.h"
#include "host/log.h"
#include "host/monitor/monitor.h"
#include "host/options.h"
#include "host/rlogin_caller.h"
#include "host/signals.h"
#include "host/text.h"
#include "host/watch_main.h"
#include "pc/machine.h"

namespace host {

namespace {

std::string base_name(const char* path) {
    std::string p = path ? path : "door";
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

int usage_error(const std::string& program, const std::string& message) {
    report_host_error(message);
    std::fprintf(stderr, "Try '%s --help'.\n", program.c_str());
    return 2;
}

// The COM port whose line is the host's standard input or output, 0 when none; false (with
// the message) when a LINE text is not one.
bool find_terminal_line(const HostOptions& options, int& com, std::string& error) {
    com = 0;
    for (int c = 1; c <= 4; ++c) {
        const std::string& text = options.lines[c - 1];
        if (text.empty()) continue;
        std::string reason;
        auto desc = parse_line_description(text, reason);
        if (!desc) {
            error = "--com" + std::to_string(c) + "=" + text + ": " + reason;
            return false;
        }
        if (line_uses_fd(*desc, 0) || line_uses_fd(*desc, 1)) com = c;
    }
    return true;
}

// Whether a COM port's line is an rlogin caller's (its drop file is then the host's).
bool rlogin_line_named(const HostOptions& options) {
    for (const std::string& text : options.lines) {
        std::string reason;
        const auto desc = parse_line_description(text, reason);
        if (desc && desc->kind == LineDescription::Kind::rlogin_server) return true;
    }
    return false;
}

// What the sysop's terminal showed of a run, for standard error: the program's messages to
// standard output (or, when it wrote none, the text its screen showed last).
std::string console_text(const pc::Machine& machine) {
    std::string text = machine.stdout_text();
    return text.empty() ? screen_text(machine.screen()) : cp437_for_stderr(text);
}

}  // namespace

int door_main(int argc, char** argv, const std::function<int()>& entry, const char* version) {
    // First of all, before anything that can block or fail: a signal is recorded from the
    // start (and SIGPIPE ignored), and taken once the door runs or a wait looks for it.
    install_signal_handlers();
    // The locale is loaded by what reads it (host/system_locale.h), not here: a door that
    // shows no error and no console never opens its files.
    const std::string program = base_name(argc > 0 ? argv[0] : nullptr);
    set_program_name(program);

    // -C DIR first: every path after it, the options' own included, is taken from there.
    const std::span<const char* const> args{argv, size_t(argc)};
    std::string error;
    const bool moved = change_directories(args, error);
    HostOptions options;
    const bool parsed = moved && parse_options(args, options, error);
    if (parsed && options.help) {
        std::fputs(usage_text(program).c_str(), stdout);
        return 0;
    }
    if (parsed && options.version) {
        if (version)
            std::printf("%s %s\n", program.c_str(), version);
        else
            std::printf("%s\n", program.c_str());
        return 0;
    }
    if (parsed && !options.watch.empty()) return watch_main(program, options.watch);
    // The log opens before anything can fail, so that a command line that cannot be used is
    // logged as well.
    EventLog log;
    std::string log_error;
    if (!log.open(parsed ? options.log : log_target(args), program, log_error)) {
        if (!parsed) report_host_error(error);
        return report_host_error(log_error);
    }
    if (options.node != 0) log.set_node(std::to_string(options.node));
    // Every host error from here on is logged as well, until the log closes.
    set_host_error_hook([&log](std::string_view message) { log.host_error(message); });
    struct HookReset {
        ~HookReset() { set_host_error_hook(nullptr); }
    } hook_reset;
    if (!moved) return report_host_error(error);
    if (!parsed) return usage_error(program, error);
    int terminal_com = 0;
    if (!find_terminal_line(options, terminal_com, error)) return usage_error(program, error);
    ConsoleMode console_mode = ConsoleMode::none;
    // Standard input and output are asked whether they are a terminal only where the rule
    // reads the answer: --console=tty, or a LOCAL logon under --console=auto.
    const bool local_logon = local_logon_asked(options.dos_args);
    const bool ask_terminal = options.console == ConsoleMode::tty ||
                              (options.console == ConsoleMode::automatic && local_logon);
    if (!resolve_console(options.console, local_logon, ask_terminal && isatty(0),
                         ask_terminal && isatty(1), terminal_com, console_mode, error))
        return usage_error(program, error);
    // The console is had (its module loaded) before any line waits for a caller; it takes the
    // terminal over once the lines are up.
    std::unique_ptr<TerminalConsole> console;
    if (console_mode == ConsoleMode::tty) {
        console = open_terminal_console(error);
        if (!console) return report_host_error(error);
    }

    // An rlogin caller's drop file is written by the host: its template and the secret are
    // read before any caller's handshake.
    const bool rlogin = rlogin_line_named(options);
    std::optional<DropTemplate> drop_template;
    if (rlogin) {
        if (!options.drop.empty())
            return usage_error(program,
                               "--drop: an rlogin caller's drop file is the host's, written "
                               "from --rlogin-template");
        drop_template = DropTemplate::load(options.rlogin_template, error);
        if (!drop_template) return report_host_error(error);
        RloginSettings settings;
        settings.program = program;
        if (!options.rlogin_secret.empty()) {
            auto secret = read_secret_file(options.rlogin_secret, error);
            if (!secret) return report_host_error(error);
            settings.secret = std::move(*secret);
        }
        set_rlogin_settings(std::move(settings));
    }
    const bool drop_folder = !options.drop.empty() || rlogin;
    const char drop_drive = drop_folder ? drop_drive_letter(options) : 0;
    if (drop_folder && drop_drive == 0)
        return report_host_error(std::string(rlogin ? "rlogin-server" : "--drop") +
                                 ": --drive options name every drive from D: to Z:");

    // Before the lines: a tcp: line waits for its caller, and a bad path must not.
    MonitorServer monitor;
    if (!options.monitor.empty() && !monitor.listen(options.monitor, error))
        return report_host_error(error);

    WebOptions web;
    web.folder = options.web_folder;
    web.origins.allowed = options.web_origins;
    set_web_options(std::move(web));
    LineSet lines;
    if (!lines.open(options.lines, error)) {
        // An ending signal while the line waited for its caller ends the program by it.
        if (ending_signal_pending()) {
            std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
            const int signo = take_pending_signal();
            log.finish(128 + signo, signo, {});
            return 128 + signo;
        }
        return report_host_error(error);
    }
    // A browser that fetched the web page's files has no call: the door does not run.
    if (lines.served_without_call()) return 0;

    // The caller an rlogin handshake named is the door's, through the call's drop file.
    CallDropFolder call_drop;
    for (int com = 1; com <= 4 && rlogin; ++com) {
        const auto* line = dynamic_cast<const FdLine*>(lines.line(com));
        const auto* stage = line ? line->codecs().find<RloginCodec>() : nullptr;
        if (!stage) continue;
        const rlogin::Caller* caller = &stage->caller();
        if (!call_drop.write(*drop_template, *caller, error)) {
            lines.finish();
            return report_host_error(error);
        }
        options.drop = call_drop.path();
        log.event(rlogin_event(*caller));
    }

    pc::MachineOptions machine_options;
    machine_options.adapter = options.adapter;
    machine_options.args = options.dos_args;
    machine_options.environment = door_environment(options, drop_drive);
    machine_options.real_clock = true;
    machine_options.console_stdio = console_mode == ConsoleMode::tty;
    pc::Machine machine(machine_options);
    for (const auto& [letter, dir] : options.drives)
        machine.set_drive_root(letter, dir);
    if (drop_drive) machine.set_drive_root(drop_drive, options.drop);

    if (console && !console->start()) {
        lines.finish();
        return report_host_error(console->start_error());
    }
    set_console_shown(console != nullptr);

    HostRuntime runtime(console.get());
    runtime.add_waitable(&lines);
    MachineKeys machine_keys(machine);
    if (!options.monitor.empty()) {
        monitor.set_key_sink(&machine_keys);
        monitor.set_screen([&machine] { return HostRuntime::snapshot_of(machine); });
        runtime.add_waitable(&monitor);
        runtime.add_screen_view(&monitor);
    }
    runtime.set_stdin_taken(terminal_com != 0);
    bool any_line = false;
    for (const std::string& text : options.lines)
        any_line = any_line || !text.empty();
    if (any_line) runtime.set_hang_up_handler([] { line_signal_hang_up(); });
    lines.attach(machine);
    // A port the door uses without a line is a host error.
    for (int com = 1; com <= 4; ++com)
        if (auto* unattached = dynamic_cast<UnattachedLine*>(lines.line(com)))
            unattached->on_used(
                [&machine](const std::string& message) { end_with_host_error(machine, message); });
    // The handles a BBS may name are the descriptors it left open: the host's own are all
    // close-on-exec.
    HandedLines handed(lines, options.lines);
    handed.set_sysop_console(console_mode == ConsoleMode::tty);
    handed.on_host_error(
        [&machine](const std::string& message) { end_with_host_error(machine, message); });
    handed.on_attach([&](bool uses_terminal) {
        runtime.set_hang_up_handler([] { line_signal_hang_up(); });
        if (!uses_terminal) return;
        // The caller is on this terminal after all: the sysop's screen leaves it, before the
        // line takes the terminal's modes.
        runtime.set_stdin_taken(true);
        if (console) console->stop();
        set_console_shown(false);
    });
    runtime.set_line_requests(&handed);
    runtime.set_event_handler([&log](const pc::LogEvent& event) { log.event(event); });
    machine.set_host(&runtime);

    int status = 1;
    try {
        status = machine.run(entry);
    } catch (...) {
        if (console) console->stop();
        monitor.close_all();
        lines.finish();
        throw;
    }
    const bool had_console = console && console->started();
    // The last frame, which the pacing may have held back: the screen the program left (the
    // door's exit clears it) stays on a terminal that keeps no normal screen apart.
    if (had_console) console->flush(HostRuntime::snapshot_of(machine));
    if (console) console->stop();
    monitor.close_all();
    report_run_end(machine, status, had_console, had_console ? console_text(machine) : "");
    lines.finish();
    machine.set_host(nullptr);
    // The handlers stay until the process ends: a BBS's SIGTERM that follows its SIGHUP a
    // moment after the door has already ended must not turn the door's status into death by
    // that signal.
    log.finish(status, runtime.signal_taken(), output_with_host_paths(machine));
    return status;
}

}  // namespace host
