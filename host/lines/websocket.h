// The WebSocket protocol (RFC 6455) on the server's side: the opening handshake answered from
// the browser's HTTP request, and the frames both ways once it is done. The caller's bytes
// come out of data frames as they arrive (a terminal needs no whole message); pings are
// answered, the close handshake is kept, and frames that break the protocol or its bounds end
// the connection with the close code that says why.
//
// Two subprotocols carry a terminal's bytes, as web BBS terminals name them: "binary" (binary
// frames, the bytes as they are) and "plain" (text frames, each byte the code point of its
// value, so 0x80-0xFF travel as U+0080-U+00FF). A client that asks for neither gets binary
// frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/lines/http_request.h"
#include "pc/cp437.h"

namespace host::websocket {

enum class Subprotocol { none, binary, plain };

// The origins a browser page may call from: empty takes any (a guest door server's page is
// everyone's), otherwise the request's Origin must be one of them exactly.
struct OriginPolicy {
    std::vector<std::string> allowed;
};

struct Handshake {
    bool accepted = false;
    Subprotocol protocol = Subprotocol::none;
    std::string response;  // the whole HTTP response: 101, or the refusal
    std::string reason;    // why it was refused
};

// Whether a request asks for a WebSocket (Upgrade: websocket).
bool wants_upgrade(const http::Request& request);

// The answer to an upgrade request: 101 Switching Protocols with Sec-WebSocket-Accept and the
// chosen subprotocol, or 400 (a malformed handshake), 403 (an origin not allowed) or 426 (a
// version other than 13).
Handshake answer_upgrade(const http::Request& request, const OriginPolicy& origins);

// The Sec-WebSocket-Accept value of a client's key: base64(SHA-1(key + the protocol's GUID)).
std::string accept_key(std::string_view key);

// Close codes this side sends.
inline constexpr uint16_t kNormal = 1000, kGoingAway = 1001, kProtocolError = 1002,
                          kUnsupportedData = 1003, kInvalidData = 1007, kTooBig = 1009;

// Reads the client's frames: binary frames' bytes as they are, text frames' characters as
// their code points up to U+00FF and the code page 437 code (or "?") of any other, whatever
// the subprotocol (clients send text frames on either).
class FrameDecoder {
  public:
    static constexpr size_t kMaxFrame = 65536;      // a frame's payload
    static constexpr size_t kMaxMessage = 1 << 20;  // a message's, over its fragments
    static constexpr size_t kMaxControl = 125;

    // Appends the caller's bytes to `data` and what must be sent back (pongs, the close
    // reply) to `reply`. Once closed() nothing more is read.
    void decode(std::span<const uint8_t> in, std::vector<uint8_t>& data,
                std::vector<uint8_t>& reply);

    bool closed() const { return closed_; }
    // The code this side closed with (its reply to the client's close, or the failure's).
    uint16_t close_code() const { return close_code_; }
    // What the client's frames did that broke the protocol or its bounds, when that closed
    // the connection ("a frame not masked"); null when the client closed it.
    const char* failure() const { return failure_; }

  private:
    enum class Stage { header, length, mask, payload };
    void frame_ready(std::vector<uint8_t>& reply);
    void payload_byte(uint8_t byte, std::vector<uint8_t>& data, std::vector<uint8_t>& reply);
    void control_done(std::vector<uint8_t>& reply);
    void fail(uint16_t code, const char* why, std::vector<uint8_t>& reply);

    Stage stage_ = Stage::header;
    uint8_t header_[2] = {};
    size_t header_have_ = 0;
    uint8_t length_bytes_[8] = {};
    size_t length_need_ = 0, length_have_ = 0;
    uint8_t mask_[4] = {};
    size_t mask_have_ = 0;
    uint64_t payload_left_ = 0;
    uint64_t payload_at_ = 0;  // bytes of this frame's payload so far (for the mask)
    uint8_t opcode_ = 0;
    bool fin_ = false;
    bool in_message_ = false;  // a fragmented data message is open
    bool message_text_ = false;
    uint64_t message_size_ = 0;
    std::vector<uint8_t> control_;  // a control frame's payload
    pc::cp437::Utf8Decoder utf8_;
    bool closed_ = false;
    uint16_t close_code_ = 0;
    const char* failure_ = nullptr;
};

// Appends the door's bytes as one data frame (server frames are not masked).
void encode_data(Subprotocol protocol, std::span<const uint8_t> in, std::vector<uint8_t>& out);
// Appends a close frame with its code and a short reason.
void encode_close(uint16_t code, std::string_view reason, std::vector<uint8_t>& out);

}  // namespace host::websocket
