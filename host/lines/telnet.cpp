// The telnet protocol on a caller's connection: commands taken out, options negotiated by RFC
// 1143's Q method.
#include "host/lines/telnet.h"

namespace host::telnet {

namespace {

void send_command(std::vector<uint8_t>& out, uint8_t verb, uint8_t option) {
    out.push_back(kIac);
    out.push_back(verb);
    out.push_back(option);
}

}  // namespace

// The door echoes and never sends go-ahead; it sends and takes binary data.
bool Codec::local_supported(uint8_t option) {
    return option == kBinary || option == kEcho || option == kSuppressGoAhead;
}

// The caller may send binary and leave out go-ahead; an echoing caller would loop with the
// door's own echo, so the caller's ECHO is refused like every other option.
bool Codec::remote_supported(uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead;
}

void Codec::offer_server_options(std::vector<uint8_t>& out) {
    request_local(kEcho, out);
    request_local(kSuppressGoAhead, out);
    request_local(kBinary, out);
    request_remote(kBinary, out);
}

// RFC 1143, "If we decide to ask them to enable": only from NO, or by queueing behind a pending
// disable; a request already made is not repeated. WILL asks for our side, DO for the caller's.
void Codec::request(Side& side, uint8_t verb, uint8_t option, std::vector<uint8_t>& out) {
    switch (side.state) {
        case State::no:
            side.state = State::want_yes;
            send_command(out, verb, option);
            break;
        case State::want_no:
            side.opposite = true;
            break;
        case State::want_yes:
            side.opposite = false;
            break;
        case State::yes:
            break;
    }
}

void Codec::request_local(uint8_t option, std::vector<uint8_t>& out) {
    request(us_[option], kWill, option, out);
}

void Codec::request_remote(uint8_t option, std::vector<uint8_t>& out) {
    request(him_[option], kDo, option, out);
}

// RFC 1143 for both directions: WILL/WONT move the caller's side and are answered with DO/DONT;
// DO/DONT move ours and are answered with WILL/WONT. A message that confirms the state already
// held is never answered, which is what keeps two implementations from looping.
void Codec::receive_option(uint8_t verb, uint8_t option, std::vector<uint8_t>& reply) {
    const bool remote = verb == kWill || verb == kWont;
    const bool enable = verb == kWill || verb == kDo;
    Side& side = remote ? him_[option] : us_[option];
    const bool supported = remote ? remote_supported(option) : local_supported(option);
    const uint8_t yes = remote ? kDo : kWill;
    const uint8_t no = remote ? kDont : kWont;

    if (enable) {
        switch (side.state) {
            case State::no:
                if (supported) {
                    side.state = State::yes;
                    send_command(reply, yes, option);
                } else {
                    send_command(reply, no, option);
                }
                break;
            case State::yes:
                break;
            case State::want_no:
                // Our disable was answered by an enable: take it as the peer's refusal.
                side.state = side.opposite ? State::yes : State::no;
                side.opposite = false;
                break;
            case State::want_yes:
                if (side.opposite) {
                    side.state = State::want_no;
                    side.opposite = false;
                    send_command(reply, no, option);
                } else {
                    side.state = State::yes;
                }
                break;
        }
    } else {
        switch (side.state) {
            case State::no:
                break;
            case State::yes:
                side.state = State::no;
                send_command(reply, no, option);
                break;
            case State::want_no:
                if (side.opposite) {
                    side.state = State::want_yes;
                    side.opposite = false;
                    send_command(reply, yes, option);
                } else {
                    side.state = State::no;
                }
                break;
            case State::want_yes:
                side.state = State::no;
                side.opposite = false;
                break;
        }
    }
}

// Clients end a line with CR NUL or CR LF (and a binary client with CR alone): the CR is passed
// on at once and the NUL or LF right after it is dropped, so every Enter is one CR without
// waiting for the byte that follows it.
void Codec::receive_data(uint8_t byte, std::vector<uint8_t>& data) {
    const bool follows_cr = after_cr_;
    after_cr_ = byte == kCr;
    if (follows_cr && (byte == kNul || byte == kLf)) return;
    data.push_back(byte);
}

void Codec::decode(std::span<const uint8_t> in, std::vector<uint8_t>& data,
                   std::vector<uint8_t>& reply) {
    for (const uint8_t byte : in) {
        switch (input_) {
            case Input::data:
                if (byte == kIac) {
                    input_ = Input::iac;
                } else {
                    receive_data(byte, data);
                }
                break;
            case Input::iac:
                if (byte == kIac) {
                    input_ = Input::data;
                    receive_data(byte, data);
                } else if (byte >= kWill) {
                    verb_ = byte;
                    input_ = Input::option;
                } else if (byte == kSb) {
                    input_ = Input::subnegotiation;
                } else {
                    // NOP, GA, DM, BRK, IP, AO, AYT, EC, EL, a stray SE or an undefined code:
                    // none of them is data.
                    input_ = Input::data;
                }
                break;
            case Input::option:
                receive_option(verb_, byte, reply);
                input_ = Input::data;
                break;
            case Input::subnegotiation:
                // The door takes no subnegotiation (window size, terminal type): its bytes are
                // dropped up to IAC SE.
                if (byte == kIac) input_ = Input::subnegotiation_iac;
                break;
            case Input::subnegotiation_iac:
                if (byte == kSe) {
                    input_ = Input::data;
                } else if (byte == kIac) {
                    input_ = Input::subnegotiation;  // an escaped 0xFF inside the parameters
                } else {
                    // A command inside a subnegotiation that was never ended: end it here and
                    // take the command, so that a faulty client does not swallow the session.
                    input_ = Input::iac;
                    const uint8_t again[] = {byte};
                    decode(again, data, reply);
                }
                break;
        }
    }
}

}  // namespace host::telnet
