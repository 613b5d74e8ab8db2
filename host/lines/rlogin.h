// The server side of rlogin (RFC 1282) as door networks use it: the handshake that names the
// caller, and the window-size messages taken out of the caller's stream.
//
// The client opens with NUL, client-user-name NUL, server-user-name NUL, terminal-type/speed
// NUL; the server answers with one NUL and from then on the connection carries the caller's
// 8-bit bytes as they are, both ways. A BBS linking its caller puts the caller's name in
// client-user-name (often after its own tag in square brackets, "[TAG]Name"), may put a
// password in server-user-name, and may name a door in the terminal type ("xtrn=CODE").
//
// Pure: bytes from the network go in; the fields, or the reason for refusing them, come out.
// State is kept between calls, so a handshake split across reads is understood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::rlogin {

// Bytes of one field at most; a longer one refuses the handshake. So the whole handshake is
// at most 4 + 3 * kFieldLimit bytes.
inline constexpr size_t kFieldLimit = 64;

class HandshakeReader {
  public:
    enum class Status { reading, done, refused };

    // Takes bytes from the network. Returns how many were part of the handshake: once it is
    // done, the rest of `in` is the caller's stream. Nothing is taken after done or refused.
    size_t take(std::span<const uint8_t> in);
    // The connection ended (or the time allowed ran out) before the handshake did.
    void cut_short(std::string_view why);

    Status status() const { return status_; }
    // Why the handshake was refused, naming the field but never quoting it.
    const std::string& refusal() const { return refusal_; }

    // The fields as sent, once done. None holds a control byte or is longer than kFieldLimit.
    const std::string& client_user() const { return fields_[0]; }
    const std::string& server_user() const { return fields_[1]; }
    const std::string& terminal() const { return fields_[2]; }

  private:
    void refuse(std::string why);

    Status status_ = Status::reading;
    bool opened_ = false;  // the leading NUL came
    size_t field_ = 0;     // the field being read: client user, server user, terminal
    std::string fields_[3];
    std::string refusal_;
};

// Who the handshake says is calling.
struct Caller {
    std::string name{};       // client-user-name without the tag, blanks around it trimmed
    std::string bbs_tag{};    // what stood in square brackets before the name, else empty
    std::string terminal{};   // the terminal type, without its speed and without xtrn=
    std::string door_code{};  // the terminal type's xtrn=CODE, else empty
    int32_t rate = 0;         // the speed, when one from 300 to 115200 was given; else 0
    std::string from{};       // the client's address, as the line that read the handshake saw it
};

// The caller of a finished handshake, or nothing with the reason: no name after the tag, or,
// where the server has a secret (null for none), a server user name that is not it.
std::optional<Caller> accept_caller(const HandshakeReader& handshake, const std::string* secret,
                                    std::string& refusal);

// Whether the server user name matches the secret, in time that depends on their lengths
// only, never on where they differ.
bool secret_matches(std::string_view given, std::string_view secret);

// The client's answer to a window-size request: FF FF 's' 's' and rows, columns, width and
// height in pixels, each 16 bits. The door stays 80 x 25: the message is taken out of the
// stream whole, even split across reads. A stream that merely holds FF FF not followed by
// "ss" passes as it is.
class WindowSizeFilter {
  public:
    static constexpr size_t kMessageSize = 12;

    // Appends the caller's bytes of `in` to `out`: never more than were given.
    void take(std::span<const uint8_t> in, std::vector<uint8_t>& out);
    // Window-size messages taken out so far.
    size_t messages() const { return messages_; }

  private:
    uint8_t held_[kMessageSize] = {};  // the start of what may be a message
    size_t held_size_ = 0;
    size_t messages_ = 0;
};

// The line sent to a client whose handshake is refused, before the connection closes:
// RFC 1282's error byte 0x01 in place of the NUL, then one line of text.
std::string refusal_line(std::string_view program, std::string_view why);

}  // namespace host::rlogin
