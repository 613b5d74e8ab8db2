// The pseudo-terminal of a pty line: opened, named, and waited on until the caller's side opens.
#include "host/lines/line_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "host/lines/line.h"
#include "host/lines/line_terminal.h"
#include "host/signal_state.h"
#include "host/system_locale.h"

namespace host {

int open_pty(std::string& path, std::string& error) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + error_text(errno);
        if (master >= 0) close(master);
        return -1;
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        error = std::string("cannot name the pseudo-terminal: ") + error_text(errno);
        close(master);
        return -1;
    }
    path = name;
    // Opening and closing the terminal side once sets its raw mode, which it keeps for the
    // caller, and puts the master in the state of a terminal side that was closed, so that
    // the caller's open can be seen.
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = std::string("cannot open ") + name + ": " + error_text(errno);
        close(master);
        return -1;
    }
    termios mode{};
    if (tcgetattr(slave, &mode) == 0) {
        mode = raw_mode(mode);
        tcsetattr(slave, TCSANOW, &mode);
    }
    close(slave);
    return master;
}

bool pty_peer_open(int master) {
    pollfd check{master, POLLIN, 0};
    return poll(&check, 1, 0) >= 0 && !(check.revents & POLLHUP);
}

bool wait_for_pty_peer(int master, std::string& error) {
    while (!pty_peer_open(master)) {
        if (line_hang_up_signalled() || ending_signal_pending()) {
            error = "hung up while waiting for a caller";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace host
