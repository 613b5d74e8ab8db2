// A line speaking telnet: the caller's bytes come without commands, IAC escapes or the NUL or
// LF after CR; the door's bytes go with 0xFF doubled. As a server (telnet:HOST:PORT) it offers
// the caller ECHO, SUPPRESS-GO-AHEAD and BINARY both ways; on a connection a BBS negotiated
// already (telnet-fd:N) it only answers.
#pragma once

#include "host/lines/line_fd.h"
#include "host/lines/telnet.h"

namespace host {

class TelnetLine : public FdLine {
  public:
    TelnetLine(const Options& options, bool offer_options);

    const telnet::Codec& codec() const { return codec_; }

  protected:
    void take_input(std::span<const uint8_t> in) override;
    void encode(std::span<const uint8_t> in, std::vector<uint8_t>& out) override;

  private:
    telnet::Codec codec_;
    std::vector<uint8_t> data_, reply_;
};

}  // namespace host
