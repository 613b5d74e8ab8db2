// Telnet as a stage of a line: the offer, IAC doubled on the way out, the protocol's decoder
// on the way in.
#include "host/lines/line_telnet.h"

#include <cstring>

namespace host {

namespace {

Codecs telnet_only(bool offer_options) {
    Codecs codecs;
    codecs.push_back(std::make_unique<TelnetCodec>(offer_options));
    return codecs;
}

}  // namespace

void TelnetCodec::start(std::vector<uint8_t>& out) {
    if (offer_) protocol_.offer_server_options(out);
}

// All but IAC go out as they are: the runs between IACs are copied whole.
void TelnetCodec::encode(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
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

TelnetLine::TelnetLine(const Options& options, bool offer_options)
    : FdLine(options, telnet_only(offer_options)) {}

}  // namespace host
