// The UTF-8 caller's line: code page 437 out as UTF-8, UTF-8 in as code page 437.
#include "host/lines/line_utf8.h"

namespace host {

namespace {

constexpr size_t kReceiveLimit = 4096;  // decoded bytes waiting for the UART

}  // namespace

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
