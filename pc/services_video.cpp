// BIOS video services (INT 10h) on the machine's video adapter.
#include "pc/machine_state.h"
#include "pc/video_adapter.h"

namespace pc {

namespace {

VideoAdapter& video() {
    return call_state().video;
}

}  // namespace

uint8_t bios_get_video_mode() {
    return video().mode();
}

void bios_set_video_mode(uint8_t mode) {
    video().set_mode(mode);
}

void bios_select_page(uint8_t page) {
    video().select_page(page);
}

uint8_t bios_ega_info(uint8_t bl) {
    return video().ega_info(bl);
}

void bios_set_cursor_shape(uint8_t start, uint8_t end) {
    video().set_cursor_shape(start, end);
}

namespace detail {

void set_cursor_pos_slow(uint8_t page, uint8_t row, uint8_t col) {
    video().set_cursor_pos(page, row, col);
}

CursorInfo get_cursor_slow(uint8_t page) {
    return video().cursor(page);
}

}  // namespace detail

}  // namespace pc
