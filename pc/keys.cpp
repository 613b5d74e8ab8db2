#include "pc/keys.h"

#include <array>

namespace pc::key {

namespace {

// Scan codes of the US keyboard for the ASCII characters 0..127 (0: no key types it).
constexpr std::array<uint8_t, 128> kScanForAscii = [] {
    std::array<uint8_t, 128> t{};
    auto row = [&t](const char* chars, uint8_t first_scan) {
        for (int i = 0; chars[i]; ++i)
            t[static_cast<unsigned char>(chars[i])] = uint8_t(first_scan + i);
    };
    row("1234567890-=", 0x02);
    row("!@#$%^&*()_+", 0x02);
    row("qwertyuiop[]", 0x10);
    row("QWERTYUIOP{}", 0x10);
    row("asdfghjkl;'`", 0x1E);
    row("ASDFGHJKL:\"~", 0x1E);
    row("\\zxcvbnm,./", 0x2B);
    row("|ZXCVBNM<>?", 0x2B);
    t[' '] = 0x39;
    t['\r'] = 0x1C;
    t['\n'] = 0x1C;
    t['\b'] = 0x0E;
    t[0x7F] = 0x0E;
    t['\t'] = 0x0F;
    t[0x1B] = 0x01;
    // Control letters come from the letter keys.
    for (int c = 1; c <= 26; ++c)
        if (t[c] == 0) t[c] = t['a' + c - 1];
    return t;
}();

}  // namespace

uint8_t scan_code_for_ascii(uint8_t ascii) {
    return ascii < 128 ? kScanForAscii[ascii] : 0;
}

uint16_t alt_letter(char c) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c < 'a' || c > 'z') return 0;
    return make(kScanForAscii[static_cast<unsigned char>(c)], 0);
}

}  // namespace pc::key
