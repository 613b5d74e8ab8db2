#include "host/line_utf8.h"

#include "pc/cp437.h"

namespace host {

namespace {

constexpr uint8_t kReplacement = '?';

}  // namespace

void cp437_to_utf8_byte(uint8_t code, std::string& out) {
    if (code < 0x80)
        out += char(code);
    else
        pc::cp437::append_utf8(out, pc::cp437::to_unicode(code));
}

void Utf8Decoder::feed(uint8_t byte, std::deque<uint8_t>& out) {
    if (needed_ == 0) {
        start(byte, out);
        return;
    }
    if (byte < low_ || byte > high_) {
        // The sequence broke off: it counts as one bad character, and the byte starts afresh.
        needed_ = 0;
        out.push_back(kReplacement);
        start(byte, out);
        return;
    }
    code_point_ = code_point_ << 6 | (byte & 0x3F);
    low_ = 0x80;
    high_ = 0xBF;
    if (--needed_ == 0) finish_character(out);
}

void Utf8Decoder::start(uint8_t byte, std::deque<uint8_t>& out) {
    low_ = 0x80;
    high_ = 0xBF;
    if (byte < 0x80) {
        out.push_back(byte);
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed_ = 1;
        code_point_ = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        needed_ = 2;
        code_point_ = byte & 0x0F;
        if (byte == 0xE0) low_ = 0xA0;   // no overlong forms
        if (byte == 0xED) high_ = 0x9F;  // no surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        needed_ = 3;
        code_point_ = byte & 0x07;
        if (byte == 0xF0) low_ = 0x90;
        if (byte == 0xF4) high_ = 0x8F;  // nothing above U+10FFFF
    } else {
        out.push_back(kReplacement);  // a stray continuation byte or a byte UTF-8 never uses
    }
}

void Utf8Decoder::finish_character(std::deque<uint8_t>& out) {
    // Only the PC's 0x80-0xFF: a typed picture of a control code (U+263A for 1) must not
    // become that control.
    const auto code = pc::cp437::from_unicode(code_point_);
    out.push_back(code && *code >= 0x80 ? *code : kReplacement);
}

Utf8Line::Utf8Line(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

Utf8Line::~Utf8Line() {
    finish();
}

bool Utf8Line::receive(uint8_t& byte) {
    uint8_t raw = 0;
    while (received_.empty() && inner_->receive(raw))
        decoder_.feed(raw, received_);
    if (received_.empty()) return false;
    byte = received_.front();
    received_.pop_front();
    return true;
}

void Utf8Line::push_out() {
    while (encoded_start_ < encoded_.size() && inner_->ready_to_send())
        inner_->send(uint8_t(encoded_[encoded_start_++]));
    if (encoded_start_ == encoded_.size()) {
        encoded_.clear();
        encoded_start_ = 0;
    }
}

bool Utf8Line::ready_to_send() {
    push_out();
    return encoded_.empty();
}

void Utf8Line::send(uint8_t byte) {
    cp437_to_utf8_byte(byte, encoded_);
    push_out();
}

void Utf8Line::pump() {
    push_out();
    inner_->pump();
}

void Utf8Line::finish() {
    push_out();
    inner_->finish();
    decoder_.reset();
    received_.clear();
}

}  // namespace host
