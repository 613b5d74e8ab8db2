#include "host/lines/line_telnet.h"

#include <cstring>

namespace host {

TelnetLine::TelnetLine(const Options& options, bool offer_options) : FdLine(options) {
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

// All but IAC go out as they are: the runs between IACs are copied whole.
void TelnetLine::encode(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    const uint8_t* next = in.data();
    const uint8_t* const end = next + in.size();
    while (next != end) {
        const auto* iac = static_cast<const uint8_t*>(
            std::memchr(next, telnet::kIac, static_cast<size_t>(end - next)));
        const uint8_t* run_end = iac ? iac + 1 : end;
        out.insert(out.end(), next, run_end);
        if (iac) out.push_back(telnet::kIac);
        next = run_end;
    }
}

}  // namespace host
