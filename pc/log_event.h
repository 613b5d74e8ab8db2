// An event the program told the platform of (pc.h dos_log_event), as the machine hands it on.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pc {

struct LogEvent {
    std::string name;
    // Keys and their text as the program gave them, in order (the text may hold any byte).
    std::vector<std::pair<std::string, std::string>> fields;

    // The text of the first field with that key; null when there is none.
    const std::string* field(std::string_view key) const {
        for (const auto& [k, v] : fields)
            if (k == key) return &v;
        return nullptr;
    }
    bool operator==(const LogEvent&) const = default;
};

}  // namespace pc
