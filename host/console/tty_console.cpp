// The terminal console: the PC's screen drawn with ncursesw, the terminal's keys into the PC.
#include "host/console/tty_console.h"

#include "host/console/keymap.h"
#include "host/signal_state.h"
#include "host/system_locale.h"
#include "host/text.h"

// curses after the machine: term.h defines its capability names as macros.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#undef bell
#undef cursor_visible

namespace host {

namespace {

// Draws snapshots of a text screen on a terminal through curses and turns the terminal's bytes
// into keystrokes. start() takes the terminal over and resets the frame state; after it, present()
// and flush() lead to draw(), which compares the snapshot with the copy in drawn_, while
// read_input() runs bytes through keys_ to the sink. A pending window change is taken up by
// whichever of the three runs next, through apply_size(). Before start(), after stop() and between
// suspend() and resume() they return at once.
constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
// Counted from the first change not yet drawn, not from the last frame.
constexpr auto kBusyFrameInterval = std::chrono::milliseconds(500);

// PC colour order (blue before red) to curses order (red before blue).
constexpr uint8_t kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// A terminfo string capability, empty when the terminal has none.
std::string capability(const char* name) {
    char* s = tigetstr(name);
    // tigetstr answers -1 for a name that is no string capability and null for one the terminal
    // lacks; neither may reach std::string.
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
    return s;
}

}  // namespace

uint8_t curses_color(uint8_t pc_color) {
    // The low three bits go through the table and the bright bit stays: 9 (bright blue) becomes 4
    // | 8 = 12.
    return uint8_t(kPcToCurses[pc_color & 7] | (pc_color & 8));
}

CellStyle cell_style(uint8_t attr, bool mono) {
    CellStyle s;
    s.blink = attr & 0x80;
    if (!mono) {
        s.fg = curses_color(attr & 0x0F);
        // The shift binds before the mask, so bit 7 (blink) drops out: 0x1E gives background 1,
        // curses 4, and foreground 14, curses 11.
        s.bg = curses_color(attr >> 4 & 7);
        return s;
    }
    // The monochrome adapter: light grey on black, and the attributes it knows.
    if ((attr & 0x77) == 0x00) {
        s.invisible = true;
    } else if ((attr & 0x77) == 0x70) {
        s.reverse = true;
    } else {
        // Only the foreground bits count here, so 0x71 is underlined just as 0x01 is.
        s.underline = (attr & 0x07) == 0x01;
    }
    s.bold = (attr & 0x08) && !s.invisible;
    return s;
}

struct TtyConsole::Curses {
    SCREEN* screen = nullptr;
    std::FILE* in = nullptr;  // the terminal's descriptors as curses takes them
    std::FILE* out = nullptr;
};

TtyConsole::TtyConsole(int in_fd, int out_fd)
    : in_fd_(in_fd), out_fd_(out_fd), curses_(std::make_unique<Curses>()) {}

TtyConsole::~TtyConsole() {
    stop();
}

bool TtyConsole::start(std::string& error) {
    if (started_) return true;
    use_system_locale();  // ncursesw's wide characters and the keys' UTF-8 follow its character set
    if (!isatty(in_fd_) || !isatty(out_fd_)) {
        error = "the console needs a terminal on standard input and output";
        return false;
    }
    // Read before newterm() changes the modes; the emergency restore needs them as they were.
    termios saved{};
    tcgetattr(in_fd_, &saved);
    const char* term = std::getenv("TERM");
    if (in_fd_ == 0 && out_fd_ == 1) {
        curses_->in = stdin;
        curses_->out = stdout;
    } else {
        // Close-on-exec, as every descriptor the host opens: one that survives exec counts
        // as a BBS's handle.
        curses_->in = fdopen(fcntl(in_fd_, F_DUPFD_CLOEXEC, 0), "r");
        curses_->out = fdopen(fcntl(out_fd_, F_DUPFD_CLOEXEC, 0), "w");
    }
    // newterm() returns null for an unusable terminal type, where initscr() would end the program.
    curses_->screen =
        curses_->in && curses_->out ? newterm(nullptr, curses_->out, curses_->in) : nullptr;
    if (!curses_->screen) {
        close_files();
        error = std::string("cannot use the terminal type ") + (term ? term : "(TERM not set)");
        return false;
    }
    set_term(curses_->screen);
    // Raw mode hands over Ctrl-C, Ctrl-Z and Ctrl-S as bytes for the PC instead of letting the
    // terminal driver act on them.
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);  // keys are decoded from the bytes (keymap.h)
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    if (has_colors()) {
        start_color();
        // 16 foregrounds by 8 backgrounds, numbered from 1 because pair 0 is curses' own default,
        // reach pair 128; COLOR_PAIRS must therefore be at least 129.
        colors16_ = COLORS >= 16 && COLOR_PAIRS > 128;
        // One pair for each curses foreground and background, numbered as draw() picks them.
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < (colors16_ ? 16 : 8); ++fg)
                init_pair(short(1 + bg * (colors16_ ? 16 : 8) + fg), short(fg), short(bg));
    }
    // What the signal handlers put back if the process dies with the screen taken over.
    std::string undo =
        capability("sgr0") + capability("cnorm") + capability("rmcup") + capability("rmkx");
    set_emergency_restore(out_fd_, saved, undo);

    keys_ = std::make_unique<KeyDecoder>(term, locale_is_utf8());
    started_ = true;
    suspended_ = false;
    full_repaint_ = true;
    // The zeros only give the buffer its size. They could equal a real cell, so the first frame
    // relies on full_repaint_, not on the comparison.
    drawn_.assign(kRows * kCols * 2, '\0');
    apply_size();
    return true;
}

void TtyConsole::stop() {
    if (!started_) return;
    // suspend() has already called endwin() for a suspended console.
    if (!suspended_) endwin();
    delscreen(curses_->screen);
    curses_->screen = nullptr;
    // Withdrawn only after endwin(), so that a death before that point still restores the
    // terminal.
    clear_emergency_restore();
    std::fflush(curses_->out);
    close_files();
    started_ = false;
    suspended_ = false;
}

void TtyConsole::apply_size() {
    winsize ws{};
    if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resize_term(ws.ws_row, ws.ws_col);
    // LINES and COLS hold the size just set, or what curses had before when the ioctl failed or
    // reported zero.
    too_small_ = LINES < kRows || COLS < kCols;
    if (too_small_)
        draw_too_small();
    else
        full_repaint_ = true;
}

void TtyConsole::draw_too_small() {
    char message[128];
    std::snprintf(message, sizeof message,
                  "The terminal is %dx%d; the PC's screen needs 80x25. Please enlarge it.", COLS,
                  LINES);
    attrset(A_NORMAL);
    bkgdset(' ');
    erase();
    mvaddnstr(0, 0, message, COLS);
    curs_set(0);
    // Keeps the field in step with curs_set(0), so that draw() notices the difference and shows
    // the cursor again.
    cursor_shown_ = false;
    refresh();
}

void TtyConsole::read_input(KeySink& sink, bool readable) {
    if (!started_ || suspended_) return;
    if (take_window_changed()) apply_size();
    std::vector<uint16_t> keys;
    if (readable) {
        char buffer[256];
        ssize_t n = read(input_fd(), buffer, sizeof buffer);
        if (n > 0) keys = keys_->feed(std::string_view(buffer, size_t(n)));
        // The wait starts afresh with each read that leaves a sequence unfinished.
        if (keys_->waiting()) key_wait_since_ = std::chrono::steady_clock::now();
    } else if (keys_->waiting() && key_wait_left_ms() == 0) {
        keys = keys_->flush();
    }
    for (uint16_t key : keys)
        sink.push_key(key);
}

long TtyConsole::key_wait_left_ms() const {
    if (!keys_ || !keys_->waiting()) return -1;
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - key_wait_since_)
                      .count();
    long left = keys_->wait_ms() - waited;
    // Held at 0 once overdue, since a negative result would read as nothing waiting.
    return left > 0 ? left : 0;
}

int TtyConsole::input_timeout_ms() const {
    if (!started_ || suspended_) return -1;
    long wait = key_wait_left_ms();
    if (held_back_ && !too_small_) {
        // The remainder is rounded up: with 15.3 ms gone, 0.7 ms becomes 1, not 0, so the caller
        // does not wake before the frame is due.
        auto since = std::chrono::steady_clock::now() - last_frame_;
        long frame =
            since >= kFrameInterval
                ? 0
                : long(
                      std::chrono::ceil<std::chrono::milliseconds>(kFrameInterval - since).count());
        // -1 means no key wait and would win std::min, so it is replaced first.
        wait = wait < 0 ? frame : std::min(wait, frame);
    }
    return int(wait);
}

void TtyConsole::present(const ScreenSnapshot& screen, bool idle) {
    if (!started_ || suspended_) return;
    if (take_window_changed()) apply_size();
    if (too_small_) return;
    auto now = std::chrono::steady_clock::now();
    if (!full_repaint_) {
        if (screen.generation == drawn_generation_) {
            held_back_ = false;
            return;
        }
        if (!held_back_) {
            // Only the first undrawn change sets the time; later ones must not push the half
            // second further away.
            held_back_ = true;
            held_back_since_ = now;
        }
        if (now - last_frame_ < kFrameInterval) return;
        // A busy program whose first change came at 100 ms is drawn from 600 ms on, or sooner once
        // it idles.
        if (!idle && now - held_back_since_ < kBusyFrameInterval) return;
    }
    draw(screen);
    last_frame_ = now;
    held_back_ = false;
}

void TtyConsole::flush(const ScreenSnapshot& screen) {
    if (!started_ || suspended_) return;
    if (take_window_changed()) apply_size();
    if (too_small_) return;
    if (!full_repaint_ && screen.generation == drawn_generation_) return;
    draw(screen);
    last_frame_ = std::chrono::steady_clock::now();
    held_back_ = false;
}

void TtyConsole::draw(const ScreenSnapshot& screen) {
    uint8_t mode = screen.mode;
    bool mono = mode == 7;
    // The same attribute byte looks different in mode 7, so equal bytes no longer mean an equal
    // picture.
    if (mode != drawn_mode_) full_repaint_ = true;
    // Makes refresh() clear the terminal and send everything, even what curses believes is already
    // there.
    if (full_repaint_) clearok(curscr, TRUE);
    const std::span<const uint8_t> cells = screen.cells;
    int colors = colors16_ ? 16 : 8;
    for (int i = 0; i < kRows * kCols && size_t(i) * 2 + 1 < cells.size(); ++i) {
        // Two bytes a cell, character then attribute: row 2, column 5 is cell 165, bytes 330 and
        // 331.
        uint8_t ch = cells[size_t(i) * 2];
        uint8_t attr = cells[size_t(i) * 2 + 1];
        if (!full_repaint_ && uint8_t(drawn_[size_t(i) * 2]) == ch &&
            uint8_t(drawn_[size_t(i) * 2 + 1]) == attr)
            continue;
        CellStyle style = cell_style(attr, mono);
        attr_t a = A_NORMAL;
        if (style.bold) a |= A_BOLD;
        if (style.blink) a |= A_BLINK;
        if (style.underline) a |= A_UNDERLINE;
        if (style.reverse) a |= A_REVERSE;
        if (style.invisible) a |= A_INVIS;
        short pair = 0;
        if (has_colors()) {
            uint8_t fg = style.fg;
            if (!colors16_ && fg >= 8) {
                // With eight colours a bright foreground becomes its dark form in bold: 11 turns
                // into 3 plus A_BOLD.
                fg -= 8;
                a |= A_BOLD;
            }
            // Matches the init_pair() numbering in start(): foreground 14 on background 4 is 1 +
            // 64 + 14 = 79 with 16 colours.
            pair = short(1 + style.bg * colors + fg);
        } else if (style.bg != 0 && !mono) {
            // Without colours, reverse video is what still sets a coloured background apart from
            // black.
            a |= A_REVERSE;
        }
        wchar_t text[2] = {wchar_t(glyph(ch)), L'\0'};
        cchar_t cell;
        setcchar(&cell, text, a, pair, nullptr);
        mvadd_wch(i / kCols, i % kCols, &cell);
        drawn_[size_t(i) * 2] = char(ch);
        drawn_[size_t(i) * 2 + 1] = char(attr);
    }
    bool show = screen.cursor_visible() && screen.row < kRows && screen.col < kCols;
    // Comes after the cells, as each mvadd_wch() moves the cursor too.
    if (show) move(screen.row, screen.col);
    if (show != cursor_shown_) {
        curs_set(show ? 1 : 0);
        cursor_shown_ = show;
    }
    refresh();
    drawn_generation_ = screen.generation;
    drawn_mode_ = mode;
    full_repaint_ = false;
}

void TtyConsole::suspend() {
    if (!started_ || suspended_) return;
    endwin();
    std::fflush(curses_->out);
    suspended_ = true;
}

void TtyConsole::resume() {
    if (!started_ || !suspended_) return;
    suspended_ = false;
    reset_prog_mode();
    // Clears a pending change, since the size is read on the next line anyway.
    take_window_changed();
    apply_size();
    full_repaint_ = true;
    cursor_shown_ = !cursor_shown_;  // sets the cursor's visibility again at the next frame
    if (keys_) keys_->flush();       // a half-typed sequence from before the shell is void
}

void TtyConsole::close_files() {
    // The process's own stdin and stdout stay open; nulling the pointers makes a second call
    // harmless.
    if (curses_->in && curses_->in != stdin) std::fclose(curses_->in);
    if (curses_->out && curses_->out != stdout) std::fclose(curses_->out);
    curses_->in = curses_->out = nullptr;
}

void TtyConsole::bell() {
    if (started_ && !suspended_) beep();
}

}  // namespace host
