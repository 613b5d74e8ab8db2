#include "host/lines/line_utf8.h"

#include "pc/cp437.h"

namespace host {

namespace {

constexpr uint8_t kReplacement = '?';
constexpr size_t kReceiveLimit = 4096;  // decoded bytes waiting for the UART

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

Utf8Line::Utf8Line(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {
    push_out();  // sets the transmit limit
    take_in();
}

Utf8Line::~Utf8Line() {
    finish();
}

void Utf8Line::set_control(bool dtr, bool rts) {
    inner_->set_control(dtr, rts);
    take_in();  // dropping DTR may end the call
}

void Utf8Line::push_out() {
    auto& inner = inner_->transmitted();
    inner.set_wants_wake(false);  // this line's own queue asks for the wake
    for (;;) {
        while (encoded_start_ < encoded_.size() && !inner.full())
            inner.push(uint8_t(encoded_[encoded_start_++]));
        if (encoded_start_ < encoded_.size() || transmitted().empty()) break;
        encoded_.clear();
        encoded_start_ = 0;
        for (uint8_t byte : transmitted().contents())
            cp437_to_utf8_byte(byte, encoded_);
        transmitted().clear();
    }
    if (encoded_start_ == encoded_.size()) {
        encoded_.clear();
        encoded_start_ = 0;
    }
    // Held while the inner line holds what this one has encoded.
    transmitted().set_limit(encoded_.empty() ? inner.room() : 0);
}

// The carrier stays while decoded bytes wait, as the inner line keeps it while its own wait.
void Utf8Line::take_in() {
    const uint8_t before = inner_->modem_inputs();
    uint8_t raw = 0;
    while (received().size() + decoded_.size() < kReceiveLimit && inner_->receive(raw))
        utf8_to_cp437_byte(decoder_, raw, decoded_);
    if (!decoded_.empty()) {
        const std::vector<uint8_t> bytes(decoded_.begin(), decoded_.end());
        received().push(bytes);
        decoded_.clear();
    }
    const uint8_t after = inner_->modem_inputs();
    set_modem_inputs(uint8_t(after | (before & kDcd)), after);
}

void Utf8Line::pump() {
    push_out();
    inner_->pump();
    push_out();
    take_in();
    transmitted().set_wants_wake(encoded_.empty() && inner_->transmitted().wants_wake());
}

void Utf8Line::finish() {
    push_out();
    inner_->finish();
    decoder_.reset();
    received().clear();
    take_in();
}

}  // namespace host
