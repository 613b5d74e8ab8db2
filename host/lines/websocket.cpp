// The WebSocket opening handshake and frame codec of RFC 6455, server side.
#include "host/lines/websocket.h"

#include <nettle/base64.h>
#include <nettle/sha1.h>

#include <algorithm>

namespace host::websocket {

namespace {

// Answers a client's HTTP upgrade request and then translates between WebSocket frames and the
// door's plain bytes. answer_upgrade checks the request and picks the subprotocol, which
// encode_data needs for outgoing bytes. Incoming bytes go through FrameDecoder::decode, a state
// machine that moves from header to length, mask and payload and keeps its place between calls.
// Caller bytes land in data, while pongs and close frames land in reply, which has to be sent to
// the client. Once closed_ is set, nothing more is read.
constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The first three are masks for a frame's first byte, the last two for its second; kFin and
// kMasked share a value but not a byte.
constexpr uint8_t kFin = 0x80, kReserved = 0x70, kOpcode = 0x0F, kMasked = 0x80, kLength7 = 0x7F;
constexpr uint8_t kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9,
                  kPong = 0xA;
// Set in opcodes 8 to 15, the control frames: 0x9 & 0x8 is not zero, 0x2 & 0x8 is.
constexpr uint8_t kControlBit = 0x8;
constexpr size_t kMaxControlReason = 123;  // a close frame's payload is 125 bytes at most

// A key is 16 bytes in base64: 24 characters.
bool valid_key(std::string_view key) {
    if (key.size() != 24) return false;
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    uint8_t out[BASE64_DECODE_LENGTH(24)];
    size_t length = sizeof out;
    // 24 characters can decode to 16, 17 or 18 bytes depending on the padding, so the decoded
    // length is checked too.
    return base64_decode_update(&ctx, &length, out, key.size(), key.data()) == 1 &&
           base64_decode_final(&ctx) == 1 && length == 16;
}

// extra_fields must be whole header lines, each with its CRLF, because they are joined to the
// block as they are. The reason is also the body the client sees.
Handshake refuse(int status, std::string reason, std::string_view extra_fields = {}) {
    Handshake h;
    h.reason = std::move(reason);
    std::string fields = "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n";
    fields += extra_fields;
    h.response = http::response(status, fields, h.reason + "\n");
    return h;
}

// The first subprotocol of the client's list that this side speaks.
Subprotocol choose_protocol(const http::Request& request) {
    // The client's order decides: "plain, binary" gives plain.
    for (const std::string_view token : request.tokens("sec-websocket-protocol")) {
        if (token == "binary") return Subprotocol::binary;
        if (token == "plain") return Subprotocol::plain;
    }
    return Subprotocol::none;
}

// The length takes one byte up to 125, 126 and two bytes up to 65535, else 127 and eight bytes,
// high byte first: 300 is written as 126, 1, 44. The mask bit stays clear, since a server's frames
// are not masked.
void append_header(uint8_t first, uint64_t length, std::vector<uint8_t>& out) {
    out.push_back(first);
    if (length < 126) {
        out.push_back(uint8_t(length));
    } else if (length <= 0xFFFF) {
        out.push_back(126);
        out.push_back(uint8_t(length >> 8));
        out.push_back(uint8_t(length));
    } else {
        out.push_back(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(uint8_t(length >> shift));
    }
}

// Close codes a peer may send (RFC 6455 7.4 and the IANA registry); 1005, 1006 and 1015 are
// never sent in a frame.
bool valid_close_code(uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

bool valid_utf8(std::span<const uint8_t> text) {
    pc::cp437::Utf8Decoder decoder;
    for (const uint8_t byte : text) {
        const auto step = decoder.feed(byte);
        if (step == pc::cp437::Utf8Decoder::Step::bad ||
            step == pc::cp437::Utf8Decoder::Step::broken)
            return false;
    }
    // Text that stops inside a character has fed no bad byte, so only this check turns it down.
    return !decoder.pending();
}

}  // namespace

bool wants_upgrade(const http::Request& request) {
    return request.field_has_token("upgrade", "websocket");
}

// The key is hashed as the text that was sent, not decoded. The 20-byte digest becomes 28 base64
// characters.
std::string accept_key(std::string_view key) {
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
    sha1_update(&ctx, kGuid.size(), reinterpret_cast<const uint8_t*>(kGuid.data()));
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&ctx, sizeof digest, digest);
    char encoded[BASE64_ENCODE_RAW_LENGTH(SHA1_DIGEST_SIZE)];
    base64_encode_raw(encoded, sizeof digest, digest);
    // The buffer has no terminating NUL, so the size is given.
    return std::string(encoded, sizeof encoded);
}

// The first check that fails decides the answer. The Upgrade field is not looked at here but by
// wants_upgrade.
Handshake answer_upgrade(const http::Request& request, const OriginPolicy& origins) {
    if (request.method != "GET" || request.version != "HTTP/1.1")
        return refuse(400, "a WebSocket opens with GET and HTTP/1.1");
    if (!request.field("host")) return refuse(400, "no Host field");
    if (!request.field_has_token("connection", "upgrade"))
        return refuse(400, "Connection does not name Upgrade");
    const auto version = request.field("sec-websocket-version");
    if (!version || *version != "13")
        return refuse(426, "this server speaks WebSocket version 13",
                      "Sec-WebSocket-Version: 13\r\n");
    const auto key = request.field("sec-websocket-key");
    if (!key || !valid_key(*key)) return refuse(400, "no valid Sec-WebSocket-Key");
    // An empty list lets every origin in; with a list, a request that has no Origin field is
    // refused as well.
    if (!origins.allowed.empty()) {
        const auto origin = request.field("origin");
        const bool allowed = origin && std::any_of(origins.allowed.begin(), origins.allowed.end(),
                                                   [&](const std::string& a) {
                                                       return http::equal_no_case(a, *origin);
                                                   });
        if (!allowed) return refuse(403, "this page's origin may not call the door");
    }
    Handshake h;
    h.accepted = true;
    h.protocol = choose_protocol(request);
    h.response =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        accept_key(*key) + "\r\n";
    // With no common subprotocol the field is left out, since a client fails the connection when
    // it is given one it did not ask for.
    if (h.protocol == Subprotocol::binary) h.response += "Sec-WebSocket-Protocol: binary\r\n";
    if (h.protocol == Subprotocol::plain) h.response += "Sec-WebSocket-Protocol: plain\r\n";
    h.response += "\r\n";
    return h;
}

// The client gets the code alone; the reason stays on this side in failure_. Setting closed_ ends
// decode's loop, so callers return right after this.
void FrameDecoder::fail(uint16_t code, const char* why, std::vector<uint8_t>& reply) {
    encode_close(code, {}, reply);
    closed_ = true;
    close_code_ = code;
    failure_ = why;
}

void FrameDecoder::decode(std::span<const uint8_t> in, std::vector<uint8_t>& data,
                          std::vector<uint8_t>& reply) {
    size_t at = 0;
    while (at < in.size() && !closed_) {
        const uint8_t byte = in[at++];
        switch (stage_) {
            case Stage::header:
                header_[header_have_++] = byte;
                if (header_have_ < 2) break;
                header_have_ = 0;
                frame_ready(reply);
                break;
            case Stage::length:
                length_bytes_[length_have_++] = byte;
                if (length_have_ < length_need_) break;
                payload_left_ = 0;
                for (size_t i = 0; i < length_need_; ++i)
                    payload_left_ = payload_left_ << 8 | length_bytes_[i];
                // Each length has one valid form: 125 in two bytes or 65535 in eight is refused.
                if ((length_need_ == 2 && payload_left_ < 126) ||
                    (length_need_ == 8 && payload_left_ <= 0xFFFF))
                    return fail(kProtocolError, "a length not in its shortest form", reply);
                // Checked before any payload byte is taken.
                if (payload_left_ > kMaxFrame)
                    return fail(kTooBig, "a frame over 65536 bytes", reply);
                stage_ = Stage::mask;
                break;
            case Stage::mask:
                mask_[mask_have_++] = byte;
                if (mask_have_ < 4) break;
                mask_have_ = 0;
                stage_ = Stage::payload;
                // An empty frame has no payload byte to finish it, so it is finished here.
                // Otherwise the next frame's first byte would be taken as payload and the count
                // would wrap below zero.
                if (payload_left_ == 0) control_done(reply);
                break;
            case Stage::payload:
                // The four mask bytes repeat through the frame: payload byte 4, counting from 0,
                // uses mask_[0] again. frame_ready sets the position back for each frame.
                payload_byte(byte ^ mask_[payload_at_++ & 3], data, reply);
                // Keeps control_done from acting on a frame that has just failed, which could add
                // a second close frame.
                if (closed_) return;
                if (--payload_left_ == 0) control_done(reply);
                break;
        }
    }
}

// The frame's two header bytes are in: checks them and reads on.
void FrameDecoder::frame_ready(std::vector<uint8_t>& reply) {
    fin_ = (header_[0] & kFin) != 0;
    opcode_ = header_[0] & kOpcode;
    if (header_[0] & kReserved) return fail(kProtocolError, "a frame with reserved bits", reply);
    if (!(header_[1] & kMasked)) return fail(kProtocolError, "a frame not masked", reply);
    const bool control = (opcode_ & kControlBit) != 0;
    if (control) {
        if (opcode_ != kClose && opcode_ != kPing && opcode_ != kPong)
            return fail(kProtocolError, "a frame of an unknown opcode", reply);
        // The markers 126 and 127 are over the limit too, so a control frame never reaches the
        // length stage.
        if (!fin_ || (header_[1] & kLength7) > kMaxControl)
            return fail(kProtocolError, "a control frame fragmented or over 125 bytes", reply);
        // Control payload has its own buffer, and the message's state is left alone, so a ping may
        // arrive between two fragments.
        control_.clear();
    } else {
        if (opcode_ != kContinuation && opcode_ != kText && opcode_ != kBinary)
            return fail(kProtocolError, "a frame of an unknown opcode", reply);
        // One comparison catches both faults: a continuation with no message open, and a new
        // message while one is still open.
        if ((opcode_ == kContinuation) != in_message_)
            return fail(kProtocolError, "a message's fragments out of order", reply);
        // Reset at a message's first frame only, so the size limit and the UTF-8 check run across
        // its fragments.
        if (opcode_ != kContinuation) {
            message_text_ = opcode_ == kText;
            message_size_ = 0;
            utf8_.reset();
        }
        in_message_ = !fin_;
    }
    payload_at_ = 0;
    const uint8_t length7 = header_[1] & kLength7;
    length_have_ = 0;
    if (length7 >= 126) {
        length_need_ = length7 == 126 ? 2 : 8;
        stage_ = Stage::length;
        return;
    }
    payload_left_ = length7;
    stage_ = Stage::mask;
}

void FrameDecoder::payload_byte(uint8_t byte, std::vector<uint8_t>& data,
                                std::vector<uint8_t>& reply) {
    if (opcode_ & kControlBit) {
        control_.push_back(byte);
        return;
    }
    // Counts payload bytes as received, not characters, over all fragments. What was already added
    // to data stays there.
    if (++message_size_ > kMaxMessage) return fail(kTooBig, "a message over 1 MiB", reply);
    if (!message_text_) {
        data.push_back(byte);
        return;
    }
    using Step = pc::cp437::Utf8Decoder::Step;
    switch (utf8_.feed(byte)) {
        case Step::more:
            return;
        case Step::character: {
            const char32_t cp = utf8_.code_point();
            // Code points up to 0xFF stand for the byte of that value, the reverse of encode_data:
            // C3 A9 is U+00E9 and gives the byte E9. Higher ones are looked up in code page 437,
            // with '?' where it has none.
            if (cp <= 0xFF) {
                data.push_back(uint8_t(cp));
            } else {
                data.push_back(pc::cp437::from_unicode(cp).value_or('?'));
            }
            return;
        }
        default:
            return fail(kInvalidData, "text that is not UTF-8", reply);
    }
}

// The frame's payload is all in: a control frame is acted on, a data message's end checked.
void FrameDecoder::control_done(std::vector<uint8_t>& reply) {
    // Set first, so that the next byte starts a new header whatever kind of frame this was.
    stage_ = Stage::header;
    if (!(opcode_ & kControlBit)) {
        // A character may be split between fragments, so an unfinished one is an error only in the
        // last.
        if (fin_ && message_text_ && utf8_.pending())
            fail(kInvalidData, "text that is not UTF-8", reply);
        return;
    }
    if (opcode_ == kPing) {
        // The pong returns the ping's payload unchanged.
        append_header(kFin | kPong, control_.size(), reply);
        reply.insert(reply.end(), control_.begin(), control_.end());
        return;
    }
    if (opcode_ == kPong) return;
    // Close: answered with the code the client gave, then nothing more is read.
    if (control_.size() == 1) return fail(kProtocolError, "a close frame of one byte", reply);
    if (control_.empty()) {
        append_header(kFin | kClose, 0, reply);
        closed_ = true;
        close_code_ = kNormal;
        return;
    }
    // High byte first: 03 E8 is 1000. Sizes 0 and 1 were handled above, so both bytes exist and
    // subspan(2) below stays in range.
    const uint16_t code = uint16_t(control_[0] << 8 | control_[1]);
    if (!valid_close_code(code)) return fail(kProtocolError, "a close code not allowed", reply);
    if (!valid_utf8(std::span(control_).subspan(2)))
        return fail(kInvalidData, "a close reason that is not UTF-8", reply);
    encode_close(code, {}, reply);
    closed_ = true;
    close_code_ = code;
}

// All of the input becomes one unfragmented frame. Without a subprotocol the bytes go out as
// binary.
void encode_data(Subprotocol protocol, std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    if (protocol != Subprotocol::plain) {
        append_header(kFin | kBinary, in.size(), out);
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    // The header comes before the payload, so its length must be known first: each byte from 0x80
    // on takes two bytes in UTF-8.
    const size_t high =
        size_t(std::count_if(in.begin(), in.end(), [](uint8_t b) { return b >= 0x80; }));
    append_header(kFin | kText, in.size() + high, out);
    if (high == 0) {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    for (const uint8_t b : in) {
        if (b < 0x80) {
            out.push_back(b);
        } else {
            // E9 becomes C3 A9: its top two bits go into the first byte, its low six into the
            // second.
            out.push_back(uint8_t(0xC0 | b >> 6));
            out.push_back(uint8_t(0x80 | (b & 0x3F)));
        }
    }
}

void encode_close(uint16_t code, std::string_view reason, std::vector<uint8_t>& out) {
    // With the two code bytes this makes 125 at most, so the header's one-byte length is enough.
    reason = reason.substr(0, kMaxControlReason);
    append_header(kFin | kClose, 2 + reason.size(), out);
    out.push_back(uint8_t(code >> 8));
    out.push_back(uint8_t(code));
    out.insert(out.end(), reason.begin(), reason.end());
}

}  // namespace host::websocket
