// The telnet protocol on a caller's connection (RFC 854), with the options a BBS caller's
// client expects: binary transmission (RFC 856), echo (RFC 857) and suppress go-ahead (RFC 858),
// negotiated by the Q method of RFC 1143 so that no exchange of requests can loop.
//
// Pure: bytes from the network go in, the caller's data bytes and the answers to send back come
// out. It keeps its state between calls, so a command split across reads is understood. Only a
// change of state (or a refused request) is answered, never more bytes than came in; a caller
// who sends changes without reading the answers is held by the line, which reads no more
// while they wait.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace host::telnet {

inline constexpr uint8_t kSe = 240;  // end of subnegotiation
inline constexpr uint8_t kSb = 250;  // start of subnegotiation
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kIac = 255;  // interpret as command

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;

inline constexpr uint8_t kCr = 13;
inline constexpr uint8_t kLf = 10;
inline constexpr uint8_t kNul = 0;

class Codec {
  public:
    // Asks for the options a server offers its caller: WILL ECHO, WILL SUPPRESS-GO-AHEAD,
    // WILL BINARY and DO BINARY. The requests are appended to `out`.
    void offer_server_options(std::vector<uint8_t>& out);

    // Takes bytes received from the network: the caller's data bytes are appended to `data`,
    // answers to negotiation to `reply`. Never yields more data bytes than it was given.
    void decode(std::span<const uint8_t> in, std::vector<uint8_t>& data,
                std::vector<uint8_t>& reply);

    // Appends one data byte as it goes on the network (0xFF doubled).
    static void encode(uint8_t byte, std::vector<uint8_t>& out) {
        out.push_back(byte);
        if (byte == kIac) out.push_back(kIac);
    }

    // Whether an option is in effect on this side (we WILL) or on the caller's side (he WILL).
    bool local_enabled(uint8_t option) const { return us_[option].state == State::yes; }
    bool remote_enabled(uint8_t option) const { return him_[option].state == State::yes; }

  private:
    // RFC 1143: the state of one side of one option, and the request queued behind a pending one.
    enum class State : uint8_t { no, yes, want_no, want_yes };
    struct Side {
        State state = State::no;
        bool opposite = false;  // the queue bit: reverse the answer once it arrives
    };

    enum class Input : uint8_t { data, iac, option, subnegotiation, subnegotiation_iac };

    static bool local_supported(uint8_t option);
    static bool remote_supported(uint8_t option);
    void request(Side& side, uint8_t verb, uint8_t option, std::vector<uint8_t>& out);
    void request_local(uint8_t option, std::vector<uint8_t>& out);
    void request_remote(uint8_t option, std::vector<uint8_t>& out);
    void receive_option(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply);
    void receive_data(uint8_t byte, std::vector<uint8_t>& data);

    std::array<Side, 256> us_{};
    std::array<Side, 256> him_{};
    Input input_ = Input::data;
    uint8_t verb_ = 0;       // WILL, WONT, DO or DONT awaiting its option byte
    bool after_cr_ = false;  // the last data byte was CR: a NUL or LF after it is dropped
};

}  // namespace host::telnet
