// The host's command line: host options first, then the DOS command line of the program.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/machine.h"

namespace host {

enum class ConsoleMode { automatic, tty, none };

struct HostOptions {
    ConsoleMode console = ConsoleMode::automatic;
    pc::Adapter adapter = pc::Adapter::vga;
    // --drive=X:DIR in the order given (a later one for the same letter wins).
    std::vector<std::pair<char, std::string>> drives;
    // The LINE text of --com1 .. --com4, as written; empty when the port has no line.
    std::array<std::string, 4> lines;
    // The DOS command line: argument 0 the program's name, then everything from CONFIG on.
    std::vector<std::string> dos_args;
    // --monitor=PATH: offer the local screen to a watcher on this Unix socket.
    std::string monitor;
    // --watch=PATH: run as the watcher of the door listening there, not as a door.
    std::string watch;
    // --log=FILE|syslog: the event log; empty for none.
    std::string log;
    // --drop=DIR|FILE: the host folder of the drop file, in place of configuration line 2;
    // empty for none. For a FILE, its folder, and drop_file its name as given.
    std::string drop;
    std::string drop_file;
    // -C DIR, --directory=DIR in the order given: where the program changed to before
    // anything else (change_directories).
    std::vector<std::string> directories;
    // --node=N[,NAMING]: the node number (1 to 32767); 0 for none. The naming of the RBBS
    // files of nodes from 10 on in a shared folder: "decimal", "hex", "letters", or empty.
    int node = 0;
    std::string node_naming;
    // --web-folder=DIR: the web caller's page files (websocket-server:); empty for the
    // installed ones.
    std::string web_folder;
    // --web-origin=ORIGIN, repeatable: the only pages whose WebSocket a web caller may open;
    // none for any.
    std::vector<std::string> web_origins;
    // --rlogin-template=FILE: the drop file an rlogin caller's is written from; empty for a
    // guest's DOOR32.SYS.
    std::string rlogin_template;
    // --rlogin-secret=FILE: the file holding what an rlogin caller's server user name must be.
    std::string rlogin_secret;
    bool help = false;
    bool version = false;
};

// Parses argv (argv[0] the host program's path). Options stop at the first argument that is
// not a host option, or after "--". False with a message in error for an unknown option or
// a bad value. Relative paths are taken from the current folder: change_directories first.
bool parse_options(std::span<const char* const> argv, HostOptions& options, std::string& error);

// Changes to the folder of each -C DIR / --directory=DIR among the host options, in order
// (a relative one from the folder the one before it left), before anything else is read.
// False with a message when one is missing its value or cannot be entered.
bool change_directories(std::span<const char* const> argv, std::string& error);

// The --log target among the host options, the last one given, whether or not the rest can
// be parsed: a command line that cannot be used is logged too. Empty for none.
std::string log_target(std::span<const char* const> argv);

// The DOS name of the program: the host program's base name upper-cased, with ".EXE" added
// when it has no extension ("/usr/bin/zelquin" gives "ZELQUIN.EXE").
std::string dos_program_name(std::string_view host_path);

// Whether the DOS command line asks for a local logon: its second argument (after CONFIG)
// is LOCAL, in any case.
bool local_logon_asked(const std::vector<std::string>& dos_args);

// The console to run: auto is tty only for a local logon, when standard input and output are
// terminals and no line uses them (terminal_com: the COM port whose line uses standard input
// or output, 0 when none); a door that reads a drop file runs under a BBS, whose terminal is
// the caller's. False with a message when tty is asked for and cannot be had.
bool resolve_console(ConsoleMode asked, bool local_logon, bool stdin_is_tty, bool stdout_is_tty,
                     int terminal_com, ConsoleMode& mode, std::string& error);

// The DOS environment that tells the door --drop and --node: DOOR_DROP, the drop folder as
// the root of DOS drive `drop_drive`, DOOR_DROP_FILE, the drop file's name when --drop named
// one, and DOOR_NODE.
std::vector<std::pair<std::string, std::string>> door_environment(const HostOptions& options,
                                                                  char drop_drive);
// The drive letter for the --drop folder: the last one from Z: down that no --drive option
// names; 0 when there is none.
char drop_drive_letter(const HostOptions& options);

// The --help text.
std::string usage_text(std::string_view program);

}  // namespace host
