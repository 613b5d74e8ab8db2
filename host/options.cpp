// The host options: parsed from the command line, the DOS command line, the console to run, the
// usage text.
#include "host/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "host/system_locale.h"
#include "host/text.h"

namespace host {

namespace {

// A long option and its value: "--name=value", or "--name value" taking the next argument.
struct LongOption {
    std::string_view name;
    std::optional<std::string_view> value;
};

LongOption split_long_option(std::string_view arg) {
    size_t eq = arg.find('=');
    if (eq == std::string_view::npos) return {arg, std::nullopt};
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// --drop=DIR, or --drop=FILE: its folder and its name.
bool parse_drop(std::string_view v, HostOptions& options, std::string& error) {
    const std::string path(v);
    if (is_directory(path)) {
        options.drop = path;
        options.drop_file.clear();
        return true;
    }
    if (!is_file(path)) {
        error = "--drop=" + path + ": neither a folder nor a file";
        return false;
    }
    const size_t slash = path.rfind('/');
    options.drop = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    options.drop_file = path.substr(slash + 1);
    return true;
}

// Walks the host options of argv as parse_options does, calling found(name, value) for each
// option with a value ("" when it has none): "-C" and long options by their names.
template <typename Found>
void each_host_option(std::span<const char* const> argv, Found found) {
    for (size_t i = 1; i < argv.size(); ++i) {
        std::string_view arg = argv[i];
        if (arg == "--" || arg.size() < 2 || arg[0] != '-') return;
        LongOption opt = split_long_option(arg);
        const bool takes_value =
            opt.name != "--help" && opt.name != "-h" && opt.name != "--version" && opt.name != "-V";
        std::string_view value;
        if (opt.value)
            value = *opt.value;
        else if (takes_value && i + 1 < argv.size())
            value = argv[++i];
        found(opt.name, value);
    }
}

bool parse_console(std::string_view v, ConsoleMode& mode) {
    if (v == "auto")
        mode = ConsoleMode::automatic;
    else if (v == "tty")
        mode = ConsoleMode::tty;
    else if (v == "none")
        mode = ConsoleMode::none;
    else
        return false;
    return true;
}

bool parse_adapter(std::string_view v, pc::Adapter& adapter) {
    if (v == "vga")
        adapter = pc::Adapter::vga;
    else if (v == "ega")
        adapter = pc::Adapter::ega;
    else if (v == "cga")
        adapter = pc::Adapter::cga;
    else if (v == "mono")
        adapter = pc::Adapter::mono;
    else
        return false;
    return true;
}

// "X:DIR": a drive letter, a colon and an existing host folder.
bool parse_drive(std::string_view v, std::pair<char, std::string>& drive, std::string& error) {
    const char letter = ascii_upper(v.empty() ? '\0' : v[0]);
    if (v.size() < 3 || letter < 'A' || letter > 'Z' || v[1] != ':') {
        error = "--drive needs X:DIR, e.g. --drive=C:/srv/bbs";
        return false;
    }
    drive = {letter, std::string(v.substr(2))};
    if (!is_directory(drive.second)) {
        error = "--drive=" + std::string(v) + ": " + drive.second + " is not a folder";
        return false;
    }
    return true;
}

// A node number: decimal digits giving 1 to 32767.
bool parse_node(std::string_view v, int& node) {
    if (v.empty() || v.size() > 5) return false;
    int n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 32767) return false;
    node = n;
    return true;
}

// The COM number of "--com1" .. "--com4", 0 for any other name.
int com_number(std::string_view name) {
    if (name.size() == 6 && name.substr(0, 5) == "--com" && name[5] >= '1' && name[5] <= '4')
        return name[5] - '0';
    return 0;
}

}  // namespace

std::string dos_program_name(std::string_view host_path) {
    size_t slash = host_path.rfind('/');
    std::string name(slash == std::string_view::npos ? host_path : host_path.substr(slash + 1));
    if (name.empty()) name = "DOOR";
    for (char& c : name)
        c = ascii_upper(c);
    if (name.find('.') == std::string::npos) name += ".EXE";
    return name;
}

bool parse_options(std::span<const char* const> argv, HostOptions& options, std::string& error) {
    options = HostOptions{};
    options.dos_args.push_back(dos_program_name(argv.empty() ? "" : argv[0]));
    size_t i = 1;
    for (; i < argv.size(); ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') break;  // CONFIG: the DOS command line starts
        LongOption opt = split_long_option(arg);
        auto flag = [&](bool& target) {
            if (opt.value) {
                error = std::string(opt.name) + " takes no value";
                return false;
            }
            target = true;
            return true;
        };
        // The value of an option that needs one: after '=' or the next argument.
        auto value = [&](std::string_view& v) {
            if (opt.value) {
                v = *opt.value;
            } else if (i + 1 < argv.size()) {
                v = argv[++i];
            } else {
                error = std::string(opt.name) + " needs a value";
                return false;
            }
            if (v.empty()) {
                error = std::string(opt.name) + " needs a value";
                return false;
            }
            return true;
        };
        std::string_view v;
        if (opt.name == "--help" || opt.name == "-h") {
            if (!flag(options.help)) return false;
        } else if (opt.name == "--version" || opt.name == "-V") {
            if (!flag(options.version)) return false;
        } else if (opt.name == "--console") {
            if (!value(v)) return false;
            if (!parse_console(v, options.console)) {
                error = "--console=" + std::string(v) + ": use auto, tty or none";
                return false;
            }
        } else if (opt.name == "--adapter") {
            if (!value(v)) return false;
            if (!parse_adapter(v, options.adapter)) {
                error = "--adapter=" + std::string(v) + ": use vga, ega, cga or mono";
                return false;
            }
        } else if (opt.name == "--drive") {
            if (!value(v)) return false;
            std::pair<char, std::string> drive;
            if (!parse_drive(v, drive, error)) return false;
            options.drives.push_back(std::move(drive));
        } else if (opt.name == "--monitor") {
            if (!value(v)) return false;
            options.monitor = std::string(v);
        } else if (opt.name == "--watch") {
            if (!value(v)) return false;
            options.watch = std::string(v);
        } else if (opt.name == "--log") {
            if (!value(v)) return false;
            options.log = std::string(v);
        } else if (opt.name == "--drop") {
            if (!value(v)) return false;
            if (!parse_drop(v, options, error)) return false;
        } else if (opt.name == "-C" || opt.name == "--directory") {
            if (!value(v)) return false;
            options.directories.emplace_back(v);
        } else if (opt.name == "--node") {
            if (!value(v)) return false;
            const size_t comma = v.find(',');
            const std::string_view naming = comma == v.npos ? "" : v.substr(comma + 1);
            if (!parse_node(v.substr(0, comma), options.node) ||
                (comma != v.npos && naming != "decimal" && naming != "hex" &&
                 naming != "letters")) {
                error = "--node=" + std::string(v) +
                        ": use a node number from 1 to 32767, with ,decimal ,hex or ,letters for "
                        "the naming of DORINFO files";
                return false;
            }
            options.node_naming = std::string(naming);
        } else if (opt.name == "--web-folder") {
            if (!value(v)) return false;
            options.web_folder = std::string(v);
            if (!is_directory(options.web_folder)) {
                error = "--web-folder=" + options.web_folder + ": not a folder";
                return false;
            }
        } else if (opt.name == "--web-origin") {
            if (!value(v)) return false;
            options.web_origins.emplace_back(v);
        } else if (opt.name == "--rlogin-template") {
            if (!value(v)) return false;
            options.rlogin_template = std::string(v);
        } else if (opt.name == "--rlogin-secret") {
            if (!value(v)) return false;
            options.rlogin_secret = std::string(v);
        } else if (int com = com_number(opt.name)) {
            if (!value(v)) return false;
            options.lines[com - 1] = std::string(v);
        } else {
            error = "unknown option " + std::string(opt.name);
            return false;
        }
    }
    for (; i < argv.size(); ++i)
        options.dos_args.emplace_back(argv[i]);
    if (!options.watch.empty() && options.dos_args.size() > 1) {
        error = "--watch runs no door: give it no CONFIG";
        return false;
    }
    return true;
}

bool change_directories(std::span<const char* const> argv, std::string& error) {
    bool ok = true;
    each_host_option(argv, [&](std::string_view name, std::string_view value) {
        if (!ok || (name != "-C" && name != "--directory")) return;
        const std::string dir(value);
        if (dir.empty()) {
            error = std::string(name) + " needs a value";
            ok = false;
        } else if (::chdir(dir.c_str()) != 0) {
            error = std::string(name) + " " + dir + ": cannot change to it: " + error_text(errno);
            ok = false;
        }
    });
    return ok;
}

std::string log_target(std::span<const char* const> argv) {
    std::string target;
    each_host_option(argv, [&](std::string_view name, std::string_view value) {
        if (name == "--log") target = std::string(value);
    });
    return target;
}

bool local_logon_asked(const std::vector<std::string>& dos_args) {
    if (dos_args.size() < 3) return false;
    const std::string& mode = dos_args[2];
    static constexpr std::string_view kLocal = "LOCAL";
    if (mode.size() != kLocal.size()) return false;
    for (size_t i = 0; i < mode.size(); ++i)
        if (ascii_upper(mode[i]) != kLocal[i]) return false;
    return true;
}

bool resolve_console(ConsoleMode asked, bool local_logon, bool stdin_is_tty, bool stdout_is_tty,
                     int terminal_com, ConsoleMode& mode, std::string& error) {
    int stdio_com = terminal_com;
    bool terminal = stdin_is_tty && stdout_is_tty;
    switch (asked) {
        case ConsoleMode::none:
            mode = ConsoleMode::none;
            return true;
        case ConsoleMode::automatic:
            mode = local_logon && terminal && !stdio_com ? ConsoleMode::tty : ConsoleMode::none;
            return true;
        case ConsoleMode::tty:
            if (stdio_com) {
                error = "--console=tty: standard input and output are the line of COM" +
                        std::to_string(stdio_com);
                return false;
            }
            if (!terminal) {
                error = "--console=tty: standard input and output are not a terminal";
                return false;
            }
            mode = ConsoleMode::tty;
            return true;
    }
    return false;
}

char drop_drive_letter(const HostOptions& options) {
    for (char letter = 'Z'; letter >= 'D'; --letter) {
        bool named = false;
        for (const auto& drive : options.drives)
            named = named || drive.first == letter;
        if (!named) return letter;
    }
    return 0;
}

std::vector<std::pair<std::string, std::string>> door_environment(const HostOptions& options,
                                                                  char drop_drive) {
    std::vector<std::pair<std::string, std::string>> environment;
    if (!options.drop.empty())
        environment.emplace_back("DOOR_DROP", std::string{drop_drive} + ":\\");
    if (!options.drop_file.empty()) environment.emplace_back("DOOR_DROP_FILE", options.drop_file);
    if (options.node != 0) {
        environment.emplace_back(
            "DOOR_NODE", std::to_string(options.node) +
                             (options.node_naming.empty() ? "" : "," + options.node_naming));
    }
    return environment;
}

std::string usage_text(std::string_view program) {
    std::string p(program);
    return "Usage: " + p +
           " [HOST OPTION]... CONFIG [LOCAL | IRQ]\n"
           "Runs the door on a software PC whose devices face this terminal and the lines given.\n"
           "Everything from CONFIG on is the door's own command line.\n"
           "\n"
           "Host options:\n"
           "  --com1=LINE .. --com4=LINE  attach a line to a COM port\n"
           "  --console=auto|tty|none     the local screen and keyboard (default auto: the\n"
           "                              terminal for a LOCAL logon, when standard input and\n"
           "                              output are one and no line uses them; none when a\n"
           "                              drop file is read, whose terminal is the caller's)\n"
           "  --adapter=vga|ega|cga|mono  the video adapter the door finds (default vga)\n"
           "  --drive=X:DIR               host folder of DOS drive X: (repeatable; default /)\n"
           "  --monitor=PATH              offer the local screen and keyboard to a watcher on\n"
           "                              the Unix socket PATH (made mode 0600; only this user)\n"
           "  --watch=PATH                be that watcher: show the door's screen here and send\n"
           "                              it this terminal's keys (Ctrl-] detaches); no CONFIG\n"
           "  --log=FILE|syslog           log one line per event (start, end and how, failures,\n"
           "                              host errors, sysop actions), appended to FILE\n"
           "  --drop=DIR|FILE             the host folder of the drop file, or the drop file\n"
           "                              itself (named as the BBS type's drop file), in place\n"
           "                              of line 2 of CONFIG (one configuration for every node)\n"
           "  -C DIR, --directory=DIR     change to DIR before anything else (the door's own\n"
           "                              folder, for a BBS that cannot start the door there)\n"
           "  --node=N[,NAMING]           the node number, where the drop file gives none; an\n"
           "                              RBBS door reads DORINFO<N>.DEF when there is one, N\n"
           "                              named decimal, hex or letters (0, A=11 .. Z=36)\n"
           "  --node=N                    the node number, where the drop file gives none; an\n"
           "                              RBBS door reads DORINFO<N>.DEF when there is one\n"
           "  --web-folder=DIR            the web caller's page files (default the installed)\n"
           "  --web-origin=ORIGIN         a page allowed to open a web caller's WebSocket, as\n"
           "                              https://bbs.example.org (repeatable; default any)\n"
           "  --rlogin-template=FILE      the drop file an rlogin caller's is written from (its\n"
           "                              name gives the kind; default a guest's DOOR32.SYS)\n"
           "  --rlogin-secret=FILE        an rlogin caller's server user name must be the first\n"
           "                              line of FILE\n"
           "  -h, --help                  show this text\n"
           "  -V, --version               show the version\n"
           "  --                          end of host options\n"
           "\n"
           "LINE is one of:\n"
           "  stdio               the caller on standard input and output\n"
           "  fd:N, telnet-fd:N   the caller on inherited descriptor N (raw or telnet)\n"
           "  telnet-server:N     the same, the door the caller's telnet server: it offers\n"
           "                      the options as telnet: does (a socket from an inetd-style\n"
           "                      launcher); N may be systemd in these three: the socket\n"
           "                      that socket activation handed over (LISTEN_FDS)\n"
           "  rlogin-server:N     a caller linked over rlogin on inherited connection N (or\n"
           "                      systemd): the handshake's user name is the caller\n"
           "  tcp:HOST:PORT       the first caller to connect there (telnet:HOST:PORT: telnet)\n"
           "  connect:HOST:PORT   the BBS listening there for its door: the door connects at\n"
           "                      start (telnet-connect:HOST:PORT: telnet)\n"
           "  websocket-server:N  a browser on inherited connection N (or systemd): the\n"
           "                      door's web page over HTTP, then the caller's WebSocket\n"
           "  pty                 a new pseudo-terminal, its path printed on standard error\n"
           "  serial:DEVICE       a serial device\n"
           "  door32              the line DOOR32.SYS names, once the door has read it (COM1\n"
           "                      takes that line anyway when no --com1 option names one):\n"
           "                      its bytes as they are, as a BBS that speaks telnet to the\n"
           "                      caller itself hands it over\n"
           "  door32,telnet       the same when the handle is the caller's own telnet\n"
           "                      connection\n"
           "  LINE,utf8           any of them to a caller whose terminal speaks UTF-8: code\n"
           "                      page 437 goes out as UTF-8, UTF-8 comes in as code page 437\n"
           "\n"
           "Exit status: the door's own; 2 when a host option or line cannot be used.\n";
}

}  // namespace host
