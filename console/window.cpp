// Text windows, boxes, centred text and the colour-mode test.
#include "console/window.h"

#include <algorithm>
#include <cstring>

#include "console/video.h"
#include "pc/pc.h"

namespace {

struct BoxChars {
    uint8_t top_left, horizontal, top_right, vertical, bottom_left, bottom_right;
};
constexpr BoxChars kSingleLine = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
constexpr BoxChars kDoubleLine = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC};

constexpr int16_t kStyleMask = 3;
constexpr int16_t kStyleNoBorder = 2;

[[noreturn]] void out_of_memory() {
    pc::dos_puts("Not enough memory to open window\n");
    pc::dos_exit(1);
}

// The part of a window's rectangle that lies on the screen: what it saves and gives back.
struct Area {
    int16_t top, left, bottom, right;
    bool empty() const { return top > bottom || left > right; }
    size_t bytes() const { return empty() ? 0 : size_t(bottom - top + 1) * (right - left + 1) * 2; }
};

Area on_screen_area(const TextWindow& w) {
    return {std::max<int16_t>(w.top, 1), std::max<int16_t>(w.left, 1),
            std::min<int16_t>(w.bottom, kScreenRows), std::min<int16_t>(w.right, kScreenCols)};
}

}  // namespace

TextWindow* win_open(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t attr,
                     int16_t style) {
    auto* w = static_cast<TextWindow*>(pc::dos_malloc(sizeof(TextWindow)));
    if (w == nullptr) out_of_memory();
    *w = TextWindow{};
    w->top = top;
    w->left = left;
    w->bottom = bottom;
    w->right = right;
    w->attr = attr;
    if (attr != 0) w->style = style;

    const Area area = on_screen_area(*w);
    if (!area.empty()) {
        w->saved_cells = static_cast<uint8_t*>(pc::dos_malloc(area.bytes()));
        if (w->saved_cells == nullptr) {
            pc::dos_free(w);
            out_of_memory();
        }
        vid_save(area.top, area.left, area.bottom, area.right, w->saved_cells);
    }
    if (attr != 0) win_draw(top, left, bottom, right, attr, style);

    w->old_cursor_row = vid_cursor_row();
    w->old_cursor_col = vid_cursor_col();
    w->old_cursor_visible = vid_cursor_visible();
    if (w->old_cursor_visible) vid_hide_cursor();
    vid_set_cursor(top, left);
    return w;
}

TextWindow* win_close(TextWindow* w) {
    if (w == nullptr) return nullptr;
    const Area area = on_screen_area(*w);
    if (!area.empty()) vid_restore(area.top, area.left, area.bottom, area.right, w->saved_cells);
    vid_set_cursor(w->old_cursor_row, w->old_cursor_col);
    if (w->old_cursor_visible) vid_show_cursor();
    pc::dos_free(w->saved_cells);
    pc::dos_free(w);
    return nullptr;
}

void win_draw(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t attr,
              int16_t style) {
    vid_fill(top, left, bottom, right, ' ', attr);
    if ((style & kStyleMask) != kStyleNoBorder)
        vid_box(top, left, bottom, right, int16_t(style & kStyleMask), attr);
}

void vid_box(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t single,
             int16_t attr) {
    // Nothing of a rectangle that is empty or wholly off the screen is drawn (this also keeps
    // the edge coordinates below from wrapping).
    if (top > bottom || left > right) return;
    if (bottom < 1 || top > kScreenRows || right < 1 || left > kScreenCols) return;
    const BoxChars& box = single ? kSingleLine : kDoubleLine;
    const auto after_left = int16_t(left + 1), before_right = int16_t(right - 1);
    const auto below_top = int16_t(top + 1), above_bottom = int16_t(bottom - 1);
    vid_put_cell(top, left, box.top_left, attr);
    vid_fill(top, after_left, top, before_right, box.horizontal, attr);
    vid_put_cell(top, right, box.top_right, attr);
    vid_fill(below_top, left, above_bottom, left, box.vertical, attr);
    vid_fill(below_top, right, above_bottom, right, box.vertical, attr);
    vid_put_cell(bottom, left, box.bottom_left, attr);
    vid_fill(bottom, after_left, bottom, before_right, box.horizontal, attr);
    vid_put_cell(bottom, right, box.bottom_right, attr);
}

void vid_put_centered(int16_t row, int16_t col, const char* s) {
    const long length = long(std::strlen(s));
    // Linear cell index of the first character; the part before the screen is skipped here so
    // that a long string cannot wrap the 16-bit column.
    long index = long(row - 1) * kScreenCols + (col - 1) - length / 2;
    if (index < 0) {
        const long skip = std::min(-index, length);
        s += skip;
        index += skip;
    }
    if (index >= long(kScreenRows) * kScreenCols || *s == '\0') return;
    vid_put_string(int16_t(index / kScreenCols + 1), int16_t(index % kScreenCols + 1), s);
}

int16_t vid_is_color() {
    const uint8_t mode = pc::bios_get_video_mode();
    return mode == 0 || mode == 2 || mode == 7 ? 0 : 1;
}
