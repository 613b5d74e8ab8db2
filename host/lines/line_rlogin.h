// A caller linked over rlogin (rlogin-server:N): the handshake is read and answered as the line
// opens, before the door starts, since it names the caller; then the connection carries the
// caller's 8-bit bytes as they are, both ways, through a stage that takes the client's
// window-size messages out (host/lines/rlogin.h). The door stays 80 x 25 and never asks for
// the window's size.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "host/lines/codec.h"
#include "host/lines/rlogin.h"

namespace host {

struct RloginSettings {
    // Compared with the handshake's server user name; none: any is taken (and never looked at).
    std::optional<std::string> secret;
    // The whole handshake must arrive within this time.
    std::chrono::milliseconds time_allowed{10000};
    // Named in the line a refused client gets.
    std::string program = "zelquin";
};

// The stage at the wire's end of an rlogin caller's line: the door's bytes go as they are,
// the caller's without window-size messages. It holds the caller the handshake named.
class RloginCodec final : public Codec {
  public:
    explicit RloginCodec(rlogin::Caller caller) : caller_(std::move(caller)) {}

    const rlogin::Caller& caller() const { return caller_; }

    void encode(std::span<const uint8_t> in, std::vector<uint8_t>& out) override {
        out.insert(out.end(), in.begin(), in.end());
    }
    void decode(std::span<const uint8_t> in, std::vector<uint8_t>& data,
                std::vector<uint8_t>& reply) override {
        (void)reply;
        filter_.take(in, data);
    }

  private:
    rlogin::Caller caller_;
    rlogin::WindowSizeFilter filter_;
};

// The client's address on socket fd as text ("192.0.2.7:1023", "[::1]:1023"), or "unknown".
std::string peer_address(int fd);

// Reads the handshake on connected socket fd and answers it, taking no byte of the caller's
// stream after it: the caller (Caller::from filled), or nothing with the reason in error once
// the client got the refusal line and the connection was shut.
std::optional<rlogin::Caller> answer_rlogin_handshake(int fd, const RloginSettings& settings,
                                                      std::string& error);

}  // namespace host
