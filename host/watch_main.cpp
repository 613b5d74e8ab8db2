// The watcher's program: the door's screen on the terminal console, the sysop's keys to the
// door, until the sysop detaches or the door ends.
#include "host/watch_main.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>

#include "host/console/open_console.h"
#include "host/monitor/watch.h"
#include "host/signals.h"

namespace host {

int watch_main(const std::string& program, const std::string& path) {
    std::string error;
    // The console is had before the door is bothered; it takes the terminal over only for a
    // watcher the door accepted.
    const std::unique_ptr<TerminalConsole> console = open_terminal_console(error);
    if (!console) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
        return 2;
    }
    Watcher watcher;
    if (!watcher.connect(path, error)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
        return 2;
    }

    // The door answers at once with its screen or with why it refuses; the terminal is
    // taken over only for a watcher it accepted.
    std::string reason;
    switch (watcher.first_answer(reason)) {
        case Watcher::Answer::screen:
            break;
        case Watcher::Answer::refused:
            std::fprintf(stderr, "%s: --watch=%s: %s\n", program.c_str(), path.c_str(),
                         reason.c_str());
            return 1;
        case Watcher::Answer::none:
            std::fprintf(stderr, "%s: --watch=%s: the door did not answer\n", program.c_str(),
                         path.c_str());
            return 2;
    }

    install_signal_handlers();
    if (!console->start()) {
        const std::string_view why = console->start_error();
        std::fprintf(stderr, "%s: %.*s\n", program.c_str(), int(why.size()), why.data());
        reset_signal_handlers();
        return 2;
    }
    watcher.take_bell();  // rung before the terminal was ours
    std::string farewell = "detached from the door; it carries on";
    for (;;) {
        watcher.expire_notice();
        console->present(watcher.screen(), true);
        if (take_pending_signal() != 0) break;
        pollfd fds[2] = {{console->input_fd(), POLLIN, 0}, {watcher.fd(), POLLIN, 0}};
        const int n = poll(fds, 2, watcher.poll_ms(console->input_timeout_ms()));
        if (n < 0 && errno != EINTR) break;
        const bool keys = n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
        console->read_input(watcher, keys);
        if (!watcher.send_keys()) break;
        if (n > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const bool more = watcher.receive(reason);
            if (watcher.take_bell()) console->bell();
            if (!more) {
                farewell = reason.empty() ? "the door has ended" : reason;
                break;
            }
        }
    }
    console->flush(
        watcher.screen());  // the last screen stays where the terminal has no alternate one
    console->stop();
    reset_signal_handlers();
    std::fprintf(stderr, "%s: %s\n", program.c_str(), farewell.c_str());
    return 0;
}

}  // namespace host
