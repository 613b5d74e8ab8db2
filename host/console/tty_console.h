// The terminal console: the PC's 80 x 25 text screen drawn on the sysop's terminal with
// ncursesw from snapshots of it, and the terminal's keys decoded into BIOS keystrokes for a
// key sink (the PC's keyboard, or the door a watcher is attached to).
//
// Drawing is paced: frames come at most every 16 ms, a changed screen is drawn when the
// program waits (or the frame interval runs out while it waits), and a program writing flat
// out without waiting gets a frame only every half second. A burst of output thereby costs the
// terminal little more than its final picture, and a stream of output paced by a line at most
// 60 frames a second. Only the cells that changed since the last frame are written.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/interfaces.h"
#include "host/text.h"

namespace host {

class KeyDecoder;

// How a cell's attribute looks: curses colours 0-15 and the rendition.
struct CellStyle {
    uint8_t fg = 7;
    uint8_t bg = 0;
    bool bold = false;  // mono: intense
    bool blink = false;
    bool underline = false;
    bool reverse = false;
    bool invisible = false;
    bool operator==(const CellStyle&) const = default;
};

// The look of an attribute byte: in colour modes the 16 foreground and 8 background colours
// (curses numbering) and blink from bit 7; in mode 7 the monochrome attributes (underline
// for foreground 1, intense, reverse for 0x70, invisible for 0x00 and 0x08 and their blinking
// forms, blink) in light grey on black.
CellStyle cell_style(uint8_t attr, bool mono);

// The PC colour number (0 black, 1 blue, ... 6 brown, 7 light grey, +8 bright) as curses
// numbers it (0 black, 1 red, 2 green, 3 yellow, 4 blue, ...; +8 bright).
uint8_t curses_color(uint8_t pc_color);

class TtyConsole final : public TerminalConsole {
  public:
    // in_fd and out_fd: the terminal (standard input and output unless a test gives others).
    explicit TtyConsole(int in_fd = 0, int out_fd = 1);
    ~TtyConsole() override;
    TtyConsole(const TtyConsole&) = delete;
    TtyConsole& operator=(const TtyConsole&) = delete;

    // Takes over the terminal. False with a message on failure.
    bool start(std::string& error);
    bool start() override { return start(start_error_); }
    std::string_view start_error() const override { return start_error_; }
    // Gives the terminal back as it was. Safe to call more than once.
    void stop() override;
    bool started() const override { return started_; }

    int input_fd() const override { return in_fd_; }
    // Reads what the terminal sent (when readable) and pushes the keys it makes to keys; a
    // lone Esc becomes a key once its short wait is over.
    void read_input(KeySink& keys, bool readable) override;
    // Milliseconds until the console wants read_input and present again: an unfinished key
    // sequence resolves, or a frame held back by the pacing is due; -1 when nothing waits.
    int input_timeout_ms() const override;

    // Draws the screen when it changed since the last frame and a frame is due: the program
    // waits (idle) and the last frame is 16 ms old, or the change is half a second old.
    void present(const ScreenSnapshot& screen, bool idle) override;
    // Draws the screen now when it changed since the last frame, whatever the pacing: the
    // last frame before the console stops.
    void flush(const ScreenSnapshot& screen) override;

    // The terminal in its normal mode for another program, and back with a full repaint.
    void suspend() override;
    void resume() override;

    void bell() override;

  private:
    void apply_size();
    void draw(const ScreenSnapshot& screen);
    void draw_too_small();
    void close_files();
    long key_wait_left_ms() const;

    int in_fd_, out_fd_;
    bool started_ = false;
    bool suspended_ = false;
    bool too_small_ = false;
    bool full_repaint_ = true;
    bool colors16_ = false;
    bool cursor_shown_ = true;
    uint64_t drawn_generation_ = 0;
    uint8_t drawn_mode_ = 0xFF;
    bool held_back_ = false;  // a change seen by present and not drawn yet
    std::chrono::steady_clock::time_point last_frame_{};
    std::chrono::steady_clock::time_point held_back_since_{};
    std::chrono::steady_clock::time_point key_wait_since_{};
    std::string drawn_;  // the 4,000 bytes of the last frame
    std::string start_error_;
    std::unique_ptr<KeyDecoder> keys_;
    struct Curses;
    std::unique_ptr<Curses> curses_;
};

}  // namespace host
