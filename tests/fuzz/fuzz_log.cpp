// The log's lines on any text: a value is written bare only when it is printable ASCII without
// a blank, '"', '\' or '=', else quoted, and a quoted value is printable ASCII that reads back
// as the text it came from; a whole line is printable ASCII and one line. A failed run's
// message is one line without bells, carriage returns or blanks around it, taken from the
// program's output.
//
// Input: NUL-separated parts: the node, the event, then keys and values in turns; the whole
// input is also the program output a failure message is taken from.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "host/log.h"

namespace {

bool printable_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// The text a quoted value stands for.
std::string unquote(std::string_view value) {
    FUZZ_CHECK(value.size() >= 2 && value.front() == '"' && value.back() == '"');
    std::string text;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] != '\\') {
            FUZZ_CHECK(value[i] != '"');
            text += value[i];
            continue;
        }
        FUZZ_CHECK(i + 2 < value.size());
        const char next = value[++i];
        if (next == '"' || next == '\\') {
            text += next;
            continue;
        }
        FUZZ_CHECK(next == 'x' && i + 3 < value.size());
        text += char(std::stoi(std::string(value.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return text;
}

void check_value(std::string_view text) {
    const std::string value = host::log_value(text);
    FUZZ_CHECK(printable_ascii(value));
    if (value == text) {
        FUZZ_CHECK(!text.empty() && text.find_first_of(" \"\\=") == std::string_view::npos);
        return;
    }
    FUZZ_CHECK(unquote(value) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts(1);
    for (char c : input) {
        if (c == '\0')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    for (const std::string& part : parts)
        check_value(part);

    pc::LogEvent event{parts.size() > 1 ? parts[1] : "start", {}};
    for (size_t i = 2; i + 1 < parts.size(); i += 2)
        event.fields.emplace_back(parts[i], parts[i + 1]);
    const std::string body = host::log_body(parts[0], event);
    FUZZ_CHECK(body.rfind("node=" + host::log_value(parts[0]) + " ", 0) == 0);
    const std::string line = host::log_file_line(0, "zelquin", 42, body);
    FUZZ_CHECK(line.back() == '\n');
    // Keys are the program's own names; their values are what comes from outside.
    bool plain_keys = true;
    for (const auto& field : event.fields)
        plain_keys = plain_keys && printable_ascii(field.first);
    if (plain_keys) FUZZ_CHECK(printable_ascii(line.substr(0, line.size() - 1)));

    const std::string message = host::failure_message(input);
    FUZZ_CHECK(message.find_first_of("\a\r\n") == std::string::npos);
    FUZZ_CHECK(message.empty() || (message.front() != ' ' && message.back() != ' '));
    std::string shown;
    for (char c : input)
        if (c != '\a' && c != '\r') shown += c;
    FUZZ_CHECK(shown.find(message) != std::string::npos);
    check_value(message);
    return 0;
}
