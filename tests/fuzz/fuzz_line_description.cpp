// The LINE text of --comN=LINE on any input: it is read or refused with a reason, never
// opened. A line read has the fields its kind uses: a descriptor for the handed kinds (or the
// activated socket), a port of 0 to 65535 for the network kinds, a device for serial; and
// reading it again gives the same.
//
// Input: the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "host/lines/line_factory.h"

namespace {

using Kind = host::LineDescription::Kind;

bool same(const host::LineDescription& a, const host::LineDescription& b) {
    return a.kind == b.kind && a.fd == b.fd && a.host == b.host && a.port == b.port &&
           a.device == b.device && a.utf8 == b.utf8 && a.activated == b.activated;
}

bool decimal_port(const std::string& port) {
    if (port.empty()) return false;
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > 65535) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto desc = host::parse_line_description(text, error);
    if (!desc) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    switch (desc->kind) {
        case Kind::fd:
        case Kind::telnet_fd:
        case Kind::telnet_server:
            FUZZ_CHECK(desc->activated ? desc->fd == -1 : desc->fd >= 0 && desc->fd <= 1 << 20);
            break;
        case Kind::tcp:
        case Kind::telnet:
        case Kind::connect:
        case Kind::telnet_connect:
            FUZZ_CHECK(decimal_port(desc->port));
            if (desc->kind == Kind::connect || desc->kind == Kind::telnet_connect)
                FUZZ_CHECK(!desc->host.empty() && desc->host != "*");
            break;
        case Kind::serial:
            FUZZ_CHECK(!desc->device.empty());
            break;
        default:
            break;
    }
    FUZZ_CHECK(desc->utf8 == (text.size() >= 5 && text.substr(text.size() - 5) == ",utf8"));
    std::string error_again;
    const auto again = host::parse_line_description(text, error_again);
    FUZZ_CHECK(again && same(*desc, *again));
    for (int fd = -1; fd <= 3; ++fd)
        (void)host::line_uses_fd(*desc, fd);
    return 0;
}
