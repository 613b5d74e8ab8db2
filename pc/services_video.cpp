// BIOS video services (INT 10h) on the machine's video adapter.
#include "pc/machine_state.h"
#include "pc/video_adapter.h"

namespace pc {

namespace {

VideoAdapter& video() {
    return call_state().video;
}

void set_cursor_pos(Machine::State& s, uint8_t page, uint8_t row, uint8_t col) {
    s.video.set_cursor_pos(page, row, col);
}

CursorInfo get_cursor(Machine::State& s, uint8_t page) {
    return s.video.cursor(page);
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

void bios_set_cursor_pos(uint8_t page, uint8_t row, uint8_t col) {
    run_at_boundary<set_cursor_pos>(page, row, col);
}

CursorInfo bios_get_cursor(uint8_t page) {
    return run_at_boundary<get_cursor>(page);
}

}  // namespace pc
