// A COM port's line made from its LINE text (--comN=LINE):
//
//   stdio              the caller on standard input and output
//   fd:N               the caller on inherited descriptor N (a socket or a terminal), raw bytes
//   telnet-fd:N        the same, speaking telnet (negotiated already by the BBS)
//   telnet-server:N    the same, the door the caller's telnet server: it offers the options
//                      as telnet:HOST:PORT does (a socket from an inetd-style launcher)
//                      N may be "systemd" in these three: the one socket handed over by
//                      socket activation (host/socket_activation.h)
//   websocket-server:N  a web caller's browser on inherited connection N (or systemd): the
//                      page's files over HTTP, then a WebSocket (host/lines/line_websocket.h)
//   rlogin-server:N    a caller linked over rlogin on inherited connection N (or systemd): the
//                      handshake names the caller (host/lines/line_rlogin.h)
//   tcp:HOST:PORT      the first caller that connects to HOST:PORT
//   telnet:HOST:PORT   the same, speaking telnet
//   connect:HOST:PORT  the host listening there for its door: the door connects at start
//   telnet-connect:HOST:PORT  the same, speaking telnet
//   pty                a new pseudo-terminal, its path printed as "COMn: PATH"
//   serial:DEVICE      a serial device
//   door32             the line the door's DOOR32.SYS names, once the door has read it
//                      (until then the port has no call): its handle's bytes as they are,
//                      as hosts that speak telnet to the caller themselves hand it over
//   door32,telnet      the same, the handle being the caller's own telnet connection
//
// Any of them followed by ",utf8" is a caller whose terminal speaks UTF-8: a UTF-8 stage
// (host/lines/line_utf8.h) above the line's other stages.
//
// Text that names no line, or a line that cannot be opened, gives a message for the host to
// print before it ends with exit status 2.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/lines/line.h"
#include "host/lines/line_rlogin.h"
#include "host/lines/line_websocket.h"

namespace host {

struct LineDescription {
    enum class Kind {
        stdio,
        fd,
        telnet_fd,
        telnet_server,
        websocket_server,
        rlogin_server,
        tcp,
        telnet,
        connect,
        telnet_connect,
        pty,
        serial,
        door32
    };
    Kind kind = Kind::stdio;
    int fd = -1;          // fd, telnet_fd, telnet_server, websocket_server, rlogin_server
    std::string host;     // tcp, telnet: may be empty or "*" (every address); connect: a name
    std::string port;     // tcp, telnet, connect, telnet_connect: 0..65535
    std::string device;   // serial
    bool utf8 = false;    // ",utf8": code page 437 to UTF-8 and back
    bool telnet = false;  // door32 ",telnet": the handle DOOR32.SYS names speaks telnet

    // fd, telnet_fd, telnet_server, websocket_server, rlogin_server given "systemd": the
    // socket activation handed over.
    bool activated = false;
};

// Reads LINE text. Nothing is opened. On failure `error` says what is wrong with the text.
std::optional<LineDescription> parse_line_description(std::string_view text, std::string& error);

// Whether the line uses descriptor fd (the host's console cannot use a terminal a line uses).
bool line_uses_fd(const LineDescription& desc, int fd);

// Opens the line for COM port `com` (1..4). tcp: and telnet: wait here for their caller,
// connect: and telnet-connect: for their connection, and pty: for its terminal program; progress
// ("COMn: PATH", "COMn: waiting for a caller on ...") goes to `messages`. SIGPIPE is ignored from
// here on: a write to a caller who left is a lost carrier, never the end of the program.
std::unique_ptr<Line> open_line(int com, const LineDescription& desc, std::string& error,
                                std::FILE* messages = stderr);

// parse_line_description then open_line; the error reads "--comN=TEXT: reason".
std::unique_ptr<Line> make_line(int com, std::string_view text, std::string& error,
                                std::FILE* messages = stderr);

// What websocket-server: lines serve and allow (set once, before the lines open).
void set_web_options(WebOptions options);
// What rlogin-server: lines take (set once, before the lines open).
void set_rlogin_settings(RloginSettings settings);

// The line of a port without --comN: ready, no call, one warning when the door uses it.
std::unique_ptr<Line> make_unattached_line(int com, std::FILE* warnings = stderr);

}  // namespace host
