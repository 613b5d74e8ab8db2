// DOS standard input and output of the program: the local console (CON) through the BIOS
// teletype and keyboard, or the host's streams, or without a host the test's.
#include <string>
#include <string_view>

#include "pc/host.h"
#include "pc/machine_state.h"

namespace pc {

bool Machine::State::console_read_line(std::string& line) {
    if (console_eof) return false;
    line.clear();
    // The echo is console output like the program's own, so it joins the standard output
    // record: what a failed start leaves in the terminal reads as the screen did.
    auto echo = [this](std::string_view text) {
        stdout_text.append(text);
        for (char c : text)
            video.teletype(uint8_t(c));
        video.touch();
    };
    bool after_ctrl_z = false;
    for (;;) {
        self.boundary();
        uint16_t key = 0;
        if (!keyboard.take(key)) {
            poll_found_nothing();
            continue;
        }
        note_activity();
        const uint8_t c = uint8_t(key & 0xFF);
        if (c == '\r') {
            echo("\r\n");
            if (after_ctrl_z) console_eof = true;
            return true;
        }
        if (c == kCtrlZ) {
            if (line.empty() && !after_ctrl_z) {
                echo("^Z\r\n");
                console_eof = true;
                return false;
            }
            if (!after_ctrl_z) echo("^Z");
            after_ctrl_z = true;
            continue;
        }
        if (after_ctrl_z) continue;  // after Ctrl-Z only Enter ends the line
        if (c == '\b') {
            if (!line.empty()) {
                line.pop_back();
                echo("\b \b");
            }
            continue;
        }
        if (c == 0 || (c < 0x20 && c != '\t')) continue;  // extended and control keys
        if (line.size() >= kConsoleLineMax) continue;     // DOS refuses more
        line.push_back(char(c));
        echo(std::string_view(reinterpret_cast<const char*>(&c), 1));
    }
}

void Machine::write_stdout(std::string_view text) {
    State& s = *state_;
    s.stdout_text.append(text);
    if (s.options.console_stdio) {
        for (char c : text) {
            if (c == '\n') s.video.teletype('\r');  // the console's text mode: LF is CR LF
            s.video.teletype(uint8_t(c));
        }
        s.video.touch();
    } else if (s.host) {
        s.host->write_stdout(text);
    }
}

bool Machine::read_stdin_line(std::string& line) {
    State& s = *state_;
    if (s.options.console_stdio) return s.console_read_line(line);
    if (s.host) {
        s.write_asked_lines();
        return s.host->read_stdin_line(line);
    }
    if (s.stdin_pos >= s.stdin_text.size()) return false;
    const size_t end = s.stdin_text.find('\n', s.stdin_pos);
    const size_t stop = end == std::string::npos ? s.stdin_text.size() : end;
    line = s.stdin_text.substr(s.stdin_pos, stop - s.stdin_pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    s.stdin_pos = end == std::string::npos ? s.stdin_text.size() : end + 1;
    return true;
}

}  // namespace pc
