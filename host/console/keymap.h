// The sysop's keys: bytes from the terminal decoded into keys by libtermkey (CSI and SS3
// sequences with their modifiers, the terminal's own sequences from terminfo, Alt as an Esc
// prefix, a lone Esc after a short wait), and each key turned into the (scan code, ASCII)
// pair a PC keyboard gives for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TermKey;

namespace host {

class KeyDecoder {
  public:
    // term: the terminal's terminfo name (TERM), for the sequences only it sends; null or
    // unknown uses the common xterm-style sequences alone. utf8: the input is UTF-8 (else
    // single bytes, where the meta bit is Alt).
    KeyDecoder(const char* term, bool utf8);
    ~KeyDecoder();
    KeyDecoder(const KeyDecoder&) = delete;
    KeyDecoder& operator=(const KeyDecoder&) = delete;

    // Decodes bytes; returns the keystrokes completed, scan << 8 | ASCII (pc/keys.h). Keys a
    // PC keyboard has no pair for are dropped.
    std::vector<uint16_t> feed(std::string_view bytes);
    // Whether bytes wait that may start a longer sequence (a lone Esc so far).
    bool waiting() const;
    // How long to wait for the rest of such a sequence, in milliseconds.
    int wait_ms() const;
    // The waiting bytes taken as they are (the wait is over): a lone Esc is Esc.
    std::vector<uint16_t> flush();

  private:
    void push(std::string_view bytes, std::vector<uint16_t>& keys);
    // The bytes libtermkey may be given: CSI sequences that are no key are taken out (see
    // keymap.cpp); an Esc or a CSI sequence not yet ended is held in held_.
    std::string screened(std::string_view bytes);
    void take_keys(std::vector<uint16_t>& out, bool force);

    TermKey* tk_;
    bool utf8_;
    std::string partial_;  // the start of a UTF-8 character whose rest has not come yet
    bool waiting_ = false;
    enum class Csi { none, escape, body, discard } csi_ = Csi::none;
    std::string held_;    // Esc (or several), or Esc [ and the sequence's bytes so far
    size_t body_at_ = 0;  // where the parameters start in held_
};

// A byte with the meta bit set that does not start a UTF-8 character (any such byte when
// the input is not UTF-8) becomes Esc and the byte without it, as Alt is sent by terminals
// in their "meta sends escape" mode.
std::string meta_bits_to_escapes(std::string_view bytes, bool utf8);

}  // namespace host
