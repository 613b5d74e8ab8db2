// Telnet as a stage of a line: the caller's bytes come without commands, IAC escapes or the
// NUL or LF after CR; the door's bytes go with 0xFF doubled. As a server (telnet:HOST:PORT)
// it offers the caller ECHO, SUPPRESS-GO-AHEAD and BINARY both ways; on a connection a BBS
// negotiated already (telnet-fd:N) it only answers.
#pragma once

#include "host/lines/codec.h"
#include "host/lines/line_fd.h"
#include "host/lines/telnet.h"

namespace host {

class TelnetCodec final : public Codec {
  public:
    explicit TelnetCodec(bool offer_options) : offer_(offer_options) {}

    const telnet::Codec& protocol() const { return protocol_; }

    void start(std::vector<uint8_t>& out) override;
    void encode(std::span<const uint8_t> in, std::vector<uint8_t>& out) override;
    void decode(std::span<const uint8_t> in, std::vector<uint8_t>& data,
                std::vector<uint8_t>& reply) override {
        protocol_.decode(in, data, reply);
    }

  private:
    bool offer_;
    telnet::Codec protocol_;
};

// A line on descriptors speaking telnet and nothing else.
class TelnetLine : public FdLine {
  public:
    TelnetLine(const Options& options, bool offer_options);

    const telnet::Codec& codec() const { return codecs().find<TelnetCodec>()->protocol(); }
};

}  // namespace host
