// The frames between a door's monitor and its watcher: made, parsed, and collected from bytes.
#include "host/monitor/monitor_protocol.h"

namespace host::monitor {

void append_frame(std::string& out, uint8_t type, std::string_view payload) {
    // The two length bytes go low first: a screen's payload of 4005 bytes, 0x0FA5, is announced as
    // A5 0F. They can't express a payload above 65535, and FrameReader refuses one above
    // kMaxPayload.
    out += char(type);
    out += char(payload.size() & 0xFF);
    out += char(payload.size() >> 8 & 0xFF);
    out.append(payload);
}

void append_screen(std::string& out, const Snapshot& s) {
    std::string payload;
    payload.reserve(kScreenPayload);
    payload += char(s.mode);
    payload += char(s.row);
    payload += char(s.col);
    payload += char(s.cursor_start);
    payload += char(s.cursor_end);
    // Longer cells are cut at kScreenBytes and shorter ones padded with zeros by the resize, so
    // the payload has exactly the length parse_screen insists on.
    payload.append(s.cells, 0, kScreenBytes);
    payload.resize(kScreenPayload, '\0');
    append_frame(out, kScreen, payload);
}

void append_key(std::string& out, uint16_t key) {
    const char payload[2] = {char(key & 0xFF), char(key >> 8)};
    append_frame(out, kKey, std::string_view(payload, 2));
}

std::optional<Snapshot> parse_screen(std::string_view payload) {
    if (payload.size() != kScreenPayload) return std::nullopt;
    Snapshot s;
    s.mode = uint8_t(payload[0]);
    s.row = uint8_t(payload[1]);
    s.col = uint8_t(payload[2]);
    s.cursor_start = uint8_t(payload[3]);
    s.cursor_end = uint8_t(payload[4]);
    s.cells.assign(payload.substr(5));
    return s;
}

std::optional<uint16_t> parse_key(std::string_view payload) {
    if (payload.size() != 2) return std::nullopt;
    // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended into the other
    // half: 0D 1C gives 0x1C0D.
    return uint16_t(uint8_t(payload[0]) | uint8_t(payload[1]) << 8);
}

bool FrameReader::feed(std::span<const uint8_t> bytes) {
    // Once broken the reader stays so: the stream has no marker from which to find the next
    // frame's start.
    if (broken_) return false;
    buffer_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Every announced length is checked as soon as its header is complete.
    size_t at = start_;
    // This walk only checks lengths; start_ stays where it is, and next() takes the frames out.
    while (buffer_.size() - at >= 3) {
        const size_t length = uint8_t(buffer_[at + 1]) | size_t(uint8_t(buffer_[at + 2])) << 8;
        if (length > kMaxPayload) {
            broken_ = true;
            return false;
        }
        if (buffer_.size() - at < 3 + length) break;
        at += 3 + length;
    }
    return true;
}

std::optional<Frame> FrameReader::next() {
    if (broken_ || buffer_.size() - start_ < 3) return std::nullopt;
    const size_t length = uint8_t(buffer_[start_ + 1]) | size_t(uint8_t(buffer_[start_ + 2])) << 8;
    if (buffer_.size() - start_ < 3 + length) return std::nullopt;
    Frame frame{uint8_t(buffer_[start_]), buffer_.substr(start_ + 3, length)};
    start_ += 3 + length;
    // Taken frames are only skipped by start_. The buffer is emptied when nothing is left, or
    // shifted once more than 8192 taken bytes have piled up, so a frame seldom costs a move.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > kMaxPayload) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return frame;
}

}  // namespace host::monitor
