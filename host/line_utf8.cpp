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

void utf8_to_cp437_byte(pc::cp437::Utf8Decoder& decoder, uint8_t byte, std::deque<uint8_t>& out) {
    using Step = pc::cp437::Utf8Decoder::Step;
    Step step = decoder.feed(byte);
    if (step == Step::broken) {
        out.push_back(kReplacement);
        step = decoder.feed(byte);
    }
    if (step == Step::bad) out.push_back(kReplacement);
    if (step != Step::character) return;
    const char32_t code_point = decoder.code_point();
    if (code_point < 0x80) {
        out.push_back(uint8_t(code_point));
        return;
    }
    // Beyond ASCII only the PC's 0x80-0xFF: a typed picture of a control code (U+263A for 1)
    // must not become that control.
    const auto code = pc::cp437::from_unicode(code_point);
    out.push_back(code && *code >= 0x80 ? *code : kReplacement);
}

Utf8Line::Utf8Line(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

Utf8Line::~Utf8Line() {
    finish();
}

bool Utf8Line::receive(uint8_t& byte) {
    uint8_t raw = 0;
    while (received_.empty() && inner_->receive(raw))
        utf8_to_cp437_byte(decoder_, raw, received_);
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
