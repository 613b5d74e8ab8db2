#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vterm.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/console/tty_console.h"

namespace {

TEST(CellStyle, ColourAttributesInCursesNumbering) {
    struct Case {
        uint8_t attr;
        uint8_t fg, bg;
        bool blink;
    } cases[] = {
        {0x07, 7, 0, false},   // light grey on black
        {0x1E, 11, 4, false},  // yellow (bright brown) on blue
        {0x4F, 15, 1, false},  // bright white on red
        {0x01, 4, 0, false},   // blue
        {0x06, 3, 0, false},   // brown
        {0x0C, 9, 0, false},   // bright red
        {0x0B, 14, 0, false},  // bright cyan
        {0x84, 1, 0, true},    // blinking red
        {0xF0, 0, 7, true},    // blinking black on light grey
        {0x00, 0, 0, false},
    };
    for (const Case& c : cases) {
        host::CellStyle s = host::cell_style(c.attr, false);
        EXPECT_EQ(s.fg, c.fg) << int(c.attr);
        EXPECT_EQ(s.bg, c.bg) << int(c.attr);
        EXPECT_EQ(s.blink, c.blink) << int(c.attr);
        EXPECT_FALSE(s.bold || s.underline || s.reverse || s.invisible) << int(c.attr);
    }
}

TEST(CellStyle, MonochromeAttributes) {
    struct Case {
        uint8_t attr;
        bool bold, blink, underline, reverse, invisible;
    } cases[] = {
        {0x07, false, false, false, false, false}, {0x0F, true, false, false, false, false},
        {0x01, false, false, true, false, false},  {0x09, true, false, true, false, false},
        {0x70, false, false, false, true, false},  {0x78, true, false, false, true, false},
        {0xF0, false, true, false, true, false},   {0x00, false, false, false, false, true},
        {0x08, false, false, false, false, true},  {0x80, false, true, false, false, true},
        {0x87, false, true, false, false, false},  {0x1E, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        host::CellStyle s = host::cell_style(c.attr, true);
        host::CellStyle want;
        want.bold = c.bold;
        want.blink = c.blink;
        want.underline = c.underline;
        want.reverse = c.reverse;
        want.invisible = c.invisible;
        EXPECT_EQ(s, want) << std::hex << int(c.attr);
    }
}

// The console on a pseudo-terminal, its output read back through libvterm: what the sysop's
// terminal shows of a snapshot, and where the keys typed on it go.
class DrawnConsole {
  public:
    DrawnConsole() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        grantpt(master_);
        unlockpt(master_);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        const winsize size{.ws_row = 25, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
        ioctl(slave_, TIOCSWINSZ, &size);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        vt_ = vterm_new(25, 80);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_ = {};
        callbacks_.settermprop = on_termprop;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
        std::setlocale(LC_CTYPE, "C.UTF-8");
        const char* term = std::getenv("TERM");
        saved_term_ = term ? term : "";
        setenv("TERM", "xterm-256color", 1);
        console_ = std::make_unique<host::TtyConsole>(slave_, slave_);
        std::string error;
        EXPECT_TRUE(console_->start(error)) << error;
    }
    ~DrawnConsole() {
        console_->stop();
        console_.reset();
        if (saved_term_.empty())
            unsetenv("TERM");
        else
            setenv("TERM", saved_term_.c_str(), 1);
        std::setlocale(LC_CTYPE, "C");
        vterm_free(vt_);
        close(slave_);
        close(master_);
    }

    host::TtyConsole& console() { return *console_; }
    int terminal() const { return master_; }

    // Draws the snapshot now and takes in what the console wrote.
    void draw(const host::ScreenSnapshot& snapshot) {
        console_->flush(snapshot);
        char buffer[65536];
        for (int quiet = 0; quiet < 3;) {
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) {
                vterm_input_write(vt_, buffer, size_t(n));
                quiet = 0;
            } else {
                ++quiet;
                usleep(2000);
            }
        }
    }
    VTermScreenCell cell(int row, int col) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
        return c;
    }
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }
    bool cursor_visible() const { return cursor_visible_; }

  private:
    static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE)
            static_cast<DrawnConsole*>(user)->cursor_visible_ = value->boolean;
        return 1;
    }

    int master_ = -1, slave_ = -1;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_;
    bool cursor_visible_ = true;
    std::string saved_term_;
    std::unique_ptr<host::TtyConsole> console_;
};

TEST(TtyConsole, DrawsSnapshotsInColourAndMonochromeWithTheCursorShownOrHidden) {
    struct Case {
        const char* what;
        uint8_t mode;
        uint8_t cursor_start;
        uint8_t attr;
        bool bold, underline, reverse;
        int fg;  // the terminal's colour index, -1: not looked at
        bool cursor_shown;
    } cases[] = {
        {"colour, yellow on blue", 3, 6, 0x1E, false, false, false, 11, true},
        {"colour, cursor hidden", 3, 0x20, 0x07, false, false, false, 7, false},
        {"mono, underline", 7, 11, 0x01, false, true, false, -1, true},
        {"mono, intense reverse, cursor hidden", 7, 0x26, 0x78, true, false, true, -1, false},
    };
    uint64_t generation = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawnConsole drawn;
        std::array<uint8_t, 4000> cells{};
        for (size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
        const std::string text = "\xc9\xcd\xbb Hi \x01";  // ╔═╗ Hi ☺
        for (size_t i = 0; i < text.size(); ++i) {
            cells[(2 * 80 + 3 + i) * 2] = uint8_t(text[i]);
            cells[(2 * 80 + 3 + i) * 2 + 1] = c.attr;
        }
        const host::ScreenSnapshot snapshot{.mode = c.mode,
                                            .row = 7,
                                            .col = 12,
                                            .cursor_start = c.cursor_start,
                                            .cursor_end = 7,
                                            .cells = cells,
                                            .generation = ++generation};
        drawn.draw(snapshot);
        const char32_t glyphs[] = {U'╔', U'═', U'╗', U' ', U'H', U'i', U' ', U'☺'};
        for (size_t i = 0; i < std::size(glyphs); ++i)
            EXPECT_EQ(drawn.cell(2, 3 + int(i)).chars[0], uint32_t(glyphs[i])) << i;
        const VTermScreenCell h = drawn.cell(2, 7);
        EXPECT_EQ(bool(h.attrs.bold), c.bold);
        EXPECT_EQ(h.attrs.underline != 0, c.underline);
        EXPECT_EQ(bool(h.attrs.reverse), c.reverse);
        if (c.fg >= 0) {
            ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&h.fg));
            EXPECT_EQ(h.fg.indexed.idx, c.fg);
        }
        EXPECT_EQ(drawn.cursor_visible(), c.cursor_shown);
        if (c.cursor_shown) {
            EXPECT_EQ(drawn.cursor().row, 7);
            EXPECT_EQ(drawn.cursor().col, 12);
        }
    }
}

// Keys typed on the terminal go to the console's key sink as BIOS keystrokes.
TEST(TtyConsole, TypedKeysGoToTheKeySink) {
    struct Keys : host::KeySink {
        std::vector<uint16_t> got;
        void push_key(uint16_t key) override { got.push_back(key); }
    } keys;
    DrawnConsole drawn;
    ASSERT_EQ(write(drawn.terminal(), "a\r", 2), 2);
    for (int i = 0; i < 100 && keys.got.size() < 2; ++i) {
        pollfd input{drawn.console().input_fd(), POLLIN, 0};
        drawn.console().read_input(keys, poll(&input, 1, 20) > 0);
    }
    EXPECT_EQ(keys.got, (std::vector<uint16_t>{0x1E61, 0x1C0D}));
}

}  // namespace
