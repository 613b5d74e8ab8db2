// The rlogin handshake reader, the caller it names, the secret's comparison and the
// window-size filter.
#include "host/lines/rlogin.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace host::rlogin {

namespace {

// Turns the first bytes of an rlogin connection into a Caller, then cleans the stream that
// follows. HandshakeReader::take collects three fields and stops at the closing NUL; accept_caller
// expects a reader whose status is done, checks the secret and splits the fields. Later bytes go
// through WindowSizeFilter. Reader and filter both keep state between calls, so each connection
// needs its own.
constexpr const char* kFieldNames[3] = {"client user name", "server user name", "terminal type"};

bool is_control(uint8_t byte) {
    return byte < 0x20 || byte == 0x7F;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

constexpr uint8_t kMagic[4] = {0xFF, 0xFF, 's', 's'};

}  // namespace

void HandshakeReader::refuse(std::string why) {
    status_ = Status::refused;
    refusal_ = std::move(why);
}

size_t HandshakeReader::take(std::span<const uint8_t> in) {
    size_t used = 0;
    while (status_ == Status::reading && used < in.size()) {
        // Counted before it is judged, so the byte that ends or refuses the handshake is part of
        // the result. NUL, "bob" NUL, NUL, "ansi/9600" NUL gives 1 + 4 + 1 + 10 = 16.
        const uint8_t byte = in[used++];
        if (!opened_) {
            if (byte != 0) refuse("the handshake does not begin with a NUL byte");
            opened_ = true;
            continue;
        }
        std::string& field = fields_[field_];
        if (byte == 0) {
            // field_ becomes 3 in the same step that ends the loop, so fields_[3] is never
            // indexed.
            if (++field_ == 3) status_ = Status::done;
            continue;
        }
        if (is_control(byte)) {
            refuse(std::string("a control byte in the ") + kFieldNames[field_]);
        } else if (field.size() == kFieldLimit) {
            // Reached by the 65th byte: a field of exactly 64 is accepted when its NUL comes next.
            refuse(std::string("the ") + kFieldNames[field_] + " is longer than " +
                   std::to_string(kFieldLimit) + " bytes");
        } else {
            field.push_back(char(byte));
        }
    }
    return used;
}

void HandshakeReader::cut_short(std::string_view why) {
    // A finished handshake, or an earlier reason for refusal, is left as it was.
    if (status_ == Status::reading) refuse(std::string(why));
}

std::optional<Caller> accept_caller(const HandshakeReader& handshake, const std::string* secret,
                                    std::string& refusal) {
    if (secret && !secret_matches(handshake.server_user(), *secret)) {
        refusal = "the server user name is not the secret";
        return std::nullopt;
    }
    Caller caller;
    std::string_view name = trimmed(handshake.client_user());
    if (name.starts_with('[')) {
        // " [ABC] Bob" gives the tag "ABC" and the name "Bob". Without a closing bracket the whole
        // text stays the name; with nothing after the bracket the call is refused below.
        const size_t close = name.find(']');
        if (close != std::string_view::npos) {
            caller.bbs_tag = trimmed(name.substr(1, close - 1));
            name = trimmed(name.substr(close + 1));
        }
    }
    if (name.empty()) {
        refusal = "no caller's name in the client user name";
        return std::nullopt;
    }
    caller.name = name;

    std::string_view terminal = handshake.terminal();
    const size_t slash = terminal.rfind('/');
    if (slash != std::string_view::npos) {
        const std::string_view speed = terminal.substr(slash + 1);
        int32_t rate = 0;
        const auto [end, status] = std::from_chars(speed.data(), speed.data() + speed.size(), rate);
        // "9600x", an overflowing number or one out of range leaves rate at 0, but the part after
        // the last slash is still cut off.
        if (status == std::errc() && end == speed.data() + speed.size() && rate >= 300 &&
            rate <= 115200)
            caller.rate = rate;
        terminal = terminal.substr(0, slash);
    }
    constexpr std::string_view kDoorCode = "xtrn=";
    // Tested after the speed is gone: "xtrn=CODE/57600" gives the door code "CODE" and the rate
    // 57600.
    if (terminal.starts_with(kDoorCode)) {
        caller.door_code = terminal.substr(kDoorCode.size());
    } else {
        caller.terminal = terminal;
    }
    return caller;
}

bool secret_matches(std::string_view given, std::string_view secret) {
    // Every byte of the longer text is looked at, whatever the outcome so far.
    const size_t length = std::max(given.size(), secret.size());
    // Bytes past the shorter text compare as 0, so the lengths must count by themselves, or a text
    // with a trailing NUL would equal the one without it. Volatile keeps the loop from being cut
    // short.
    volatile uint8_t difference = given.size() == secret.size() ? 0 : 1;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t a = i < given.size() ? uint8_t(given[i]) : 0;
        const uint8_t b = i < secret.size() ? uint8_t(secret[i]) : 0;
        difference = uint8_t(difference | (a ^ b));
    }
    return difference == 0;
}

void WindowSizeFilter::take(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    for (const uint8_t byte : in) {
        if (held_size_ == 0 && byte != kMagic[0]) {
            out.push_back(byte);
            continue;
        }
        held_[held_size_++] = byte;
        // Only a start that matched kMagic grows this far; the eight bytes after it are dropped
        // unread.
        if (held_size_ == kMessageSize) {
            held_size_ = 0;
            ++messages_;
            continue;
        }
        // What is held stops being the start of a message: its first byte is the caller's,
        // and the rest may still begin one.
        while (held_size_ > 0 &&
               std::memcmp(held_, kMagic, std::min(held_size_, sizeof kMagic)) != 0) {
            // After FF FF FF one FF is released, and the two left still match, so a message
            // starting at the second byte is found.
            out.push_back(held_[0]);
            std::memmove(held_, held_ + 1, --held_size_);
        }
    }
}

std::string refusal_line(std::string_view program, std::string_view why) {
    std::string line = "\x01";
    line += program;
    line += ": rlogin refused: ";
    line += why;
    line += "\r\n";
    return line;
}

}  // namespace host::rlogin
