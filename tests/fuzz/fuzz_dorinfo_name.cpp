// The RBBS drop file a node reads from a folder several nodes share, on any folder: the door
// either names a file there or ends with status 1 after its one message, and never takes
// another node's caller. A file it names is this node's in some naming (in the one the host
// stated, when it stated one), and this node's in every naming that fits the folder unless it
// is the only other file there; DORINFO1.DEF serves a node above 1 only when no other node's
// file is beside it.
//
// Input: a node (two bytes), a naming byte (none, decimal, hexadecimal, lettered), then
// NUL-separated suffixes of DORINFO<suffix>.DEF files written in the drop folder.
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

enum { kDecimal, kHexadecimal, kLettered, kNamings };
const char* const kNamingNames[kNamings] = {"decimal", "hex", "letters"};

// The node a suffix names in a naming, 0 for none: an independent reading of the namings.
int node_of(const std::string& suffix, int naming) {
    if (naming == kLettered) {
        if (suffix.size() != 1) return 0;
        const char c = suffix[0];
        if (c >= '2' && c <= '9') return c - '0';
        if (c == '0') return 10;
        return c >= 'A' && c <= 'Z' ? 11 + (c - 'A') : 0;
    }
    if (suffix.empty() || suffix[0] == '0' || suffix.size() > 5) return 0;
    const std::string digits = naming == kDecimal ? "0123456789" : "0123456789ABCDEF";
    if (suffix.find_first_not_of(digits) != std::string::npos) return 0;
    const long node = std::stol(suffix, nullptr, naming == kDecimal ? 10 : 16);
    return node >= 2 && node <= 32767 ? int(node) : 0;
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int node = (data[0] | data[1] << 8) % 40;  // the nodes the namings tell apart
    const int stated = data[2] % 4 - 1;
    fuzz::clear_scratch();
    std::set<std::string> beside;  // upper-case suffixes naming a node, DORINFO1.DEF aside
    std::string suffix;
    for (size_t i = 3; i <= size; ++i) {
        if (i < size && data[i] != 0) {
            suffix += char(data[i]);
            continue;
        }
        if (!suffix.empty() && suffix.size() <= 6 &&
            suffix.find_first_of("/.\\*?") == std::string::npos &&
            suffix.find('\0') == std::string::npos) {
            fuzz::write_file("bbs/DORINFO" + suffix + ".DEF", "x");
            const std::string key = upper(suffix);
            bool names = false;
            for (int naming = 0; naming < kNamings; ++naming)
                names = names || node_of(key, naming) != 0;
            if (key != "1" && names) beside.insert(key);
        }
        suffix.clear();
    }
    auto machine = fuzz::make_machine({"ZELQUIN.EXE"});
    std::string name;
    const int status = machine->run([&] {
        std::strcpy(DoorInfo.drop_path, "C:\\BBS\\");
        if (stated >= 0) FUZZ_CHECK(dorinfo_set_naming(kNamingNames[stated]));
        name = dorinfo_name(node);
        return 0;
    });
    if (name.empty()) {
        FUZZ_CHECK(status == 1);
        fuzz::check_startup_message(machine->stdout_text());
        return 0;
    }
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(name.rfind("DORINFO", 0) == 0 && name.size() > 11);
    const std::string chosen = name.substr(7, name.size() - 11);
    if (chosen == "1") {
        FUZZ_CHECK(node <= 1 || beside.empty());
        return 0;
    }
    FUZZ_CHECK(node > 1 && beside.count(chosen) == 1);
    bool fits_any = false, somewhere = false, everywhere = true;
    for (int naming = 0; naming < kNamings; ++naming) {
        bool fits = stated < 0 || stated == naming;
        if (stated < 0)
            for (const std::string& other : beside)
                fits = fits && node_of(other, naming) != 0;
        fits_any = fits_any || fits;
        if (!fits) continue;
        somewhere = somewhere || node_of(chosen, naming) == node;
        everywhere = everywhere && node_of(chosen, naming) == node;
    }
    if (fits_any) {
        FUZZ_CHECK(somewhere);
        FUZZ_CHECK(everywhere || beside.size() == 1);
    }
    return 0;
}
