#include "host/line_telnet.h"

namespace host {

TelnetLine::TelnetLine(const Options& options, bool offer_options) : FdLine(options) {
    set_encoded_byte(telnet::kIac);
    if (!offer_options) return;
    codec_.offer_server_options(reply_);
    queue_raw(reply_);
    reply_.clear();
    flush();
}

void TelnetLine::take_input(std::span<const uint8_t> in) {
    data_.clear();
    reply_.clear();
    codec_.decode(in, data_, reply_);
    deliver(data_);
    queue_raw(reply_);
}

// All but IAC go out as they are.
void TelnetLine::encode(uint8_t byte) {
    encoded_.clear();
    telnet::Codec::encode(byte, encoded_);
    queue_raw(encoded_);
}

}  // namespace host
