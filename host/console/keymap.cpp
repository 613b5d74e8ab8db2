// The sysop's terminal keys, decoded by libtermkey, as BIOS keystrokes.
#include "host/console/keymap.h"

#include <termkey.h>

#include <optional>

#include "host/text.h"
#include "pc/keys.h"

namespace host {

namespace {

using pc::key::make;

// Scan codes of F1-F12 without a modifier, with Shift, Ctrl and Alt.
constexpr uint8_t kFunctionScan[4][12] = {
    {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86},
    {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88},
    {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8A},
    {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C},
};

// xterm's terminfo numbers the modified function keys on from F13 in groups of twelve:
// Shift, Ctrl, Ctrl-Shift, Alt, Alt-Shift.
constexpr int kFunctionGroupMods[] = {
    0,
    TERMKEY_KEYMOD_SHIFT,
    TERMKEY_KEYMOD_CTRL,
    TERMKEY_KEYMOD_CTRL | TERMKEY_KEYMOD_SHIFT,
    TERMKEY_KEYMOD_ALT,
    TERMKEY_KEYMOD_ALT | TERMKEY_KEYMOD_SHIFT,
};

std::optional<uint16_t> function_key(int number, int mods) {
    if (number < 1 || number > 72) return std::nullopt;
    mods |= kFunctionGroupMods[(number - 1) / 12];
    number = (number - 1) % 12 + 1;
    int row = mods & TERMKEY_KEYMOD_ALT     ? 3
              : mods & TERMKEY_KEYMOD_CTRL  ? 2
              : mods & TERMKEY_KEYMOD_SHIFT ? 1
                                            : 0;
    return make(kFunctionScan[row][number - 1], 0);
}

// A cursor or editing key: its plain pair, or its Ctrl form where the PC has one.
std::optional<uint16_t> editing_key(uint16_t plain, uint16_t with_ctrl, int mods) {
    if ((mods & TERMKEY_KEYMOD_CTRL) && with_ctrl) return with_ctrl;
    return plain;
}

std::optional<uint16_t> keysym_key(TermKeySym sym, int mods) {
    namespace k = pc::key;
    switch (sym) {
        case TERMKEY_SYM_BACKSPACE:
        case TERMKEY_SYM_DEL:  // the terminal's Backspace sends 127 as often as 8
            return k::Backspace;
        case TERMKEY_SYM_TAB:
            return mods & TERMKEY_KEYMOD_SHIFT ? make(0x0F, 0) : k::Tab;
        case TERMKEY_SYM_ENTER:
        case TERMKEY_SYM_KPENTER:
            return k::Enter;
        case TERMKEY_SYM_ESCAPE:
            return k::Escape;
        case TERMKEY_SYM_SPACE:
            return k::Space;
        case TERMKEY_SYM_UP:
            return editing_key(k::Up, make(0x8D, 0), mods);
        case TERMKEY_SYM_DOWN:
            return editing_key(k::Down, make(0x91, 0), mods);
        case TERMKEY_SYM_LEFT:
            return editing_key(k::Left, make(0x73, 0), mods);
        case TERMKEY_SYM_RIGHT:
            return editing_key(k::Right, make(0x74, 0), mods);
        case TERMKEY_SYM_HOME:
        case TERMKEY_SYM_FIND:  // ESC [ 1 ~: Home on tmux, screen and the Linux console
            return editing_key(k::Home, make(0x77, 0), mods);
        case TERMKEY_SYM_END:
        case TERMKEY_SYM_SELECT:  // ESC [ 4 ~: End there
            return editing_key(k::End, make(0x75, 0), mods);
        case TERMKEY_SYM_PAGEUP:
            return editing_key(k::PageUp, make(0x84, 0), mods);
        case TERMKEY_SYM_PAGEDOWN:
            return editing_key(k::PageDown, make(0x76, 0), mods);
        case TERMKEY_SYM_INSERT:
            return editing_key(k::Insert, make(0x92, 0), mods);
        case TERMKEY_SYM_DELETE:
            return editing_key(k::Delete, make(0x93, 0), mods);
        case TERMKEY_SYM_BEGIN:  // the keypad's 5
            return make(0x4C, 0);
        case TERMKEY_SYM_KP0:
        case TERMKEY_SYM_KP1:
        case TERMKEY_SYM_KP2:
        case TERMKEY_SYM_KP3:
        case TERMKEY_SYM_KP4:
        case TERMKEY_SYM_KP5:
        case TERMKEY_SYM_KP6:
        case TERMKEY_SYM_KP7:
        case TERMKEY_SYM_KP8:
        case TERMKEY_SYM_KP9: {
            char digit = char('0' + (sym - TERMKEY_SYM_KP0));
            return make(pc::key::scan_code_for_ascii(uint8_t(digit)), uint8_t(digit));
        }
        case TERMKEY_SYM_KPPLUS:
            return make(0x4E, '+');
        case TERMKEY_SYM_KPMINUS:
            return make(0x4A, '-');
        case TERMKEY_SYM_KPMULT:
            return make(0x37, '*');
        case TERMKEY_SYM_KPDIV:
            return make(0x35, '/');
        case TERMKEY_SYM_KPPERIOD:
        case TERMKEY_SYM_KPCOMMA:
            return make(0x53, '.');
        case TERMKEY_SYM_KPEQUALS:
            return make(0x0D, '=');
        default:
            return std::nullopt;
    }
}

// Alt with a digit, '-' or '=' on the top row (Alt-1 is 0x7800 ... Alt-= 0x8300).
std::optional<uint16_t> alt_top_row(long cp) {
    if (cp >= '1' && cp <= '9') return make(uint8_t(0x78 + (cp - '1')), 0);
    if (cp == '0') return make(0x81, 0);
    if (cp == '-') return make(0x82, 0);
    if (cp == '=') return make(0x83, 0);
    return std::nullopt;
}

std::optional<uint16_t> unicode_key(long cp, int mods) {
    if (mods & TERMKEY_KEYMOD_ALT) {
        if (cp < 128) {
            if (uint16_t k = pc::key::alt_letter(char(cp))) return k;
            if (auto k = alt_top_row(cp)) return k;
        }
        // Alt with anything else gives the key itself.
    }
    if (mods & TERMKEY_KEYMOD_CTRL) {
        // Byte 8: the Backspace key of a terminal that sends it instead of 127.
        if (cp == 'h' && !(mods & TERMKEY_KEYMOD_ALT)) return pc::key::Backspace;
        if (cp >= 'a' && cp <= 'z')
            return make(pc::key::scan_code_for_ascii(uint8_t(cp)), uint8_t(cp & 0x1F));
        if (cp >= 'A' && cp <= 'Z')
            return make(pc::key::scan_code_for_ascii(uint8_t(cp)), uint8_t(cp & 0x1F));
        if (cp == ' ' || cp == '@' || cp == '2') return make(0x03, 0);  // Ctrl-2 is NUL
        if (cp == '[') return pc::key::Escape;
        if (cp == '\\') return make(0x2B, 0x1C);
        if (cp == ']') return make(0x1B, 0x1D);
        if (cp == '^' || cp == '6') return make(0x07, 0x1E);
        if (cp == '_' || cp == '-') return make(0x0C, 0x1F);
    }
    if (cp >= 0 && cp < 128) return make(pc::key::scan_code_for_ascii(uint8_t(cp)), uint8_t(cp));
    // A character beyond ASCII that code page 437 has: typed as its code, no scan code.
    if (auto code = typed_cp437(char32_t(cp))) return make(0, *code);
    return std::nullopt;
}

std::optional<uint16_t> bios_pair(const TermKeyKey& key) {
    switch (key.type) {
        case TERMKEY_TYPE_UNICODE:
            return unicode_key(key.code.codepoint, key.modifiers);
        case TERMKEY_TYPE_FUNCTION:
            return function_key(key.code.number, key.modifiers);
        case TERMKEY_TYPE_KEYSYM:
            return keysym_key(key.code.sym, key.modifiers);
        default:
            return std::nullopt;  // mouse, position and mode reports, unknown sequences
    }
}

// The length of the UTF-8 character starting at bytes[i], 0 when none starts there.
size_t utf8_length(std::string_view bytes, size_t i) {
    size_t n = utf8_sequence_length(static_cast<uint8_t>(bytes[i]));
    if (n < 2 || i + n > bytes.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

// How many bytes at the end start a UTF-8 character that is not complete yet.
size_t incomplete_utf8_tail(std::string_view bytes) {
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        return utf8_sequence_length(b) > back ? back : 0;
    }
    return 0;
}

// A CSI sequence's parameters as libtermkey may be given them: digits and semicolons, at most
// four numbers of at most five digits, a first number where the final byte is '~' or 'u',
// and all three of xterm's Esc [ 27 ; modifiers ; key ~. libtermkey 0.22 reads numbers a
// sequence does not have from uninitialised memory (Esc [ ~, Esc [ u, Esc [ 27 ; 6 ~, private
// and intermediate forms such as Esc [ ? 1 ; 2 $ y), so such a sequence could become any key,
// and its number arithmetic overflows on long digit runs. No key a PC has is sent in another
// form.
bool csi_is_key(std::string_view body, char final_byte) {
    if ((final_byte == '~' || final_byte == 'u') &&
        (body.empty() || body[0] < '0' || body[0] > '9'))
        return false;
    int numbers = 1, digits = 0;
    for (char c : body) {
        if (c == ';') {
            if (++numbers > 4) return false;
            digits = 0;
        } else if (c < '0' || c > '9' || ++digits > 5) {
            return false;
        }
    }
    // xterm's Esc [ 27 ; modifiers ; key ~ has its three numbers (libtermkey reads them all).
    const bool other_key = final_byte == '~' && (body == "27" || body.starts_with("27;"));
    return !other_key || numbers == 3;
}

// Longest CSI sequence held while it is not ended; a longer one is no key and is dropped up
// to its final byte.
constexpr size_t kCsiHeldMax = 32;

bool csi_final(unsigned char c) {
    return c >= 0x40 && c < 0x80;  // as libtermkey ends a sequence
}

}  // namespace

std::string meta_bits_to_escapes(std::string_view bytes, bool utf8) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        size_t n = utf8 ? utf8_length(bytes, i) : 0;
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        out += '\x1b';
        out += char(b & 0x7F);
        ++i;
    }
    return out;
}

KeyDecoder::KeyDecoder(const char* term, bool utf8) : utf8_(utf8) {
    int flags =
        TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_CTRLC | (utf8 ? TERMKEY_FLAG_UTF8 : TERMKEY_FLAG_RAW);
    tk_ = termkey_new_abstract(term && *term ? term : "xterm", flags);
    if (!tk_) tk_ = termkey_new_abstract("xterm", flags);
}

KeyDecoder::~KeyDecoder() {
    if (tk_) termkey_destroy(tk_);
}

void KeyDecoder::take_keys(std::vector<uint16_t>& out, bool force) {
    waiting_ = false;
    if (!tk_) return;
    TermKeyKey key;
    for (;;) {
        TermKeyResult r = force ? termkey_getkey_force(tk_, &key) : termkey_getkey(tk_, &key);
        if (r == TERMKEY_RES_KEY) {
            if (auto pair = bios_pair(key)) out.push_back(*pair);
            continue;
        }
        if (r == TERMKEY_RES_AGAIN) waiting_ = true;
        return;
    }
}

std::vector<uint16_t> KeyDecoder::feed(std::string_view bytes) {
    std::vector<uint16_t> keys;
    if (!tk_) return keys;
    std::string data = partial_;
    data.append(bytes);
    size_t tail = utf8_ ? incomplete_utf8_tail(data) : 0;
    partial_ = data.substr(data.size() - tail);
    data.resize(data.size() - tail);
    push(data, keys);
    return keys;
}

std::string KeyDecoder::screened(std::string_view bytes) {
    // An Esc goes on only with the byte after it (or the sequence it starts): libtermkey never
    // holds an Esc that a dropped sequence would join to the bytes after it.
    std::string out;
    out.reserve(bytes.size());
    auto plain = [&](char c) {
        if (c == '\x1b') {
            held_.assign(1, c);
            csi_ = Csi::escape;
        } else {
            out += c;
        }
    };
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (csi_) {
            case Csi::none:
                plain(c);
                break;
            case Csi::escape:  // held_: one or more Esc (each further one an Alt)
                if (c == '\x1b') {
                    if (held_.size() >= kCsiHeldMax) held_.pop_back();  // no key has that many
                    held_ += c;
                    break;
                }
                held_ += c;
                if (c == '[') {
                    body_at_ = held_.size();
                    csi_ = Csi::body;
                } else {
                    out += held_;
                    held_.clear();
                    csi_ = Csi::none;
                }
                break;
            case Csi::body: {  // held_: Esc..., '[' and the parameters so far
                const std::string_view body = std::string_view(held_).substr(body_at_);
                if (c == '[' && body.empty()) {
                    held_ += c;  // the Linux console's Esc [ [ A .. Esc [ [ E: one more byte
                } else if (body == "[") {
                    // Its last byte is a letter; anything else (an Esc, a control) makes it no
                    // key, and that byte starts afresh.
                    if (csi_final(b)) {
                        out += held_;
                        out += c;
                    }
                    held_.clear();
                    csi_ = Csi::none;
                    if (!csi_final(b)) plain(c);
                } else if (csi_final(b)) {
                    if (csi_is_key(body, c)) {
                        out += held_;
                        out += c;
                    }
                    held_.clear();
                    csi_ = Csi::none;
                } else if (body.size() >= kCsiHeldMax) {
                    held_.clear();
                    csi_ = Csi::discard;
                } else {
                    held_ += c;
                }
                break;
            }
            case Csi::discard:
                if (csi_final(b)) csi_ = Csi::none;
                break;
        }
    }
    return out;
}

void KeyDecoder::push(std::string_view bytes, std::vector<uint16_t>& keys) {
    std::string clean = screened(meta_bits_to_escapes(bytes, utf8_));
    std::string_view rest = clean;
    while (!rest.empty()) {
        size_t taken = termkey_push_bytes(tk_, rest.data(), rest.size());
        if (taken == size_t(-1) || taken == 0) {
            // A full buffer ((size_t)-1): a sequence at its head never ends (a string without
            // its terminator). That one key is taken as it stands, as when the wait for the
            // rest is over, and what follows it is decoded as it comes.
            TermKeyKey key;
            if (termkey_getkey_force(tk_, &key) != TERMKEY_RES_KEY) break;
            if (auto pair = bios_pair(key)) keys.push_back(*pair);
            take_keys(keys, false);
            continue;
        }
        rest.remove_prefix(taken);
        take_keys(keys, false);
    }
}

bool KeyDecoder::waiting() const {
    return waiting_ || !partial_.empty() || !held_.empty();
}

int KeyDecoder::wait_ms() const {
    return tk_ ? termkey_get_waittime(tk_) : 0;
}

std::vector<uint16_t> KeyDecoder::flush() {
    std::vector<uint16_t> keys;
    if (!partial_.empty()) {
        // The rest never came: the bytes were meant with the meta bit (Alt).
        std::string bytes = std::move(partial_);
        partial_.clear();
        push(bytes, keys);
    }
    // An Esc, or the start of a sequence that never ended, is taken as libtermkey takes it
    // when the wait is over (Esc; Alt with the next byte).
    if (!held_.empty()) {
        const size_t taken = termkey_push_bytes(tk_, held_.data(), held_.size());
        (void)taken;
        held_.clear();
    }
    csi_ = Csi::none;
    take_keys(keys, true);
    return keys;
}

}  // namespace host
