#include "pc/video_adapter.h"

namespace pc {

VideoAdapter::VideoAdapter(std::span<uint8_t> memory, Adapter adapter)
    : memory_(memory), adapter_(adapter) {}

uint8_t VideoAdapter::mode() const {
    return adapter_ == Adapter::mono ? 7 : 3;
}
void VideoAdapter::set_mode(uint8_t) {
    touch();
}
void VideoAdapter::select_page(uint8_t) {}
uint8_t VideoAdapter::ega_info(uint8_t bl) const {
    return bl;
}
void VideoAdapter::set_cursor_shape(uint8_t, uint8_t) {
    touch();
}
void VideoAdapter::set_cursor_pos(uint8_t, uint8_t, uint8_t) {
    touch();
}
CursorInfo VideoAdapter::cursor(uint8_t) const {
    return {0, 0, 6, 7};
}
void VideoAdapter::teletype(uint8_t) {
    touch();
}
uint32_t VideoAdapter::text_base() const {
    return adapter_ == Adapter::mono ? 0xB0000 : 0xB8000;
}
std::span<const uint8_t> VideoAdapter::screen() const {
    return memory_.subspan(text_base(), 4000);
}
bool VideoAdapter::cursor_visible() const {
    return true;
}
uint8_t VideoAdapter::port_read(uint16_t) {
    return 0xFF;
}
void VideoAdapter::port_write(uint16_t, uint8_t) {}

}  // namespace pc
