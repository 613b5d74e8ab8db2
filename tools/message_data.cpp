#include "tools/message_data.h"

#include <cstdio>

#include "pc/cp437.h"

namespace zelquin_dat {

namespace {

// The first few words of a message, for error lines that name it.
std::string first_words(std::string_view message) {
    std::string words;
    int count = 0;
    bool in_word = false;
    for (char c : message) {
        const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (blank && in_word && ++count == 5) break;
        in_word = !blank;
        words += blank ? ' ' : c;
        if (words.size() >= 40) break;
    }
    while (!words.empty() && words.back() == ' ')
        words.pop_back();
    return words.size() < message.size() ? words + "..." : words;
}

std::string describe(size_t number, std::string_view message) {
    return "message " + std::to_string(number) + " (\"" + first_words(message) + "\")";
}

}  // namespace

std::vector<std::string> split_messages(std::string_view text) {
    std::string normalised;
    normalised.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) normalised += text[i];

    std::vector<std::string> messages;
    std::string current;
    bool open = false;  // a message has begun since the last separator
    size_t pos = 0;
    while (pos < normalised.size()) {
        size_t end = normalised.find('\n', pos);
        const bool has_end = end != std::string::npos;
        if (!has_end) end = normalised.size();
        std::string_view line(normalised.data() + pos, end - pos);
        pos = has_end ? end + 1 : end;
        if (line == "%") {
            messages.push_back(current);
            current.clear();
            open = false;
            continue;
        }
        if (open) current += '\n';
        current += line;
        open = true;
    }
    if (open) messages.push_back(current);
    return messages;
}

bool to_cp437(std::string_view message, SourceEncoding encoding, std::string& bytes,
              std::string& error) {
    bytes.clear();
    if (encoding == SourceEncoding::cp437) {
        bytes.assign(message);
    } else {
        std::string_view rest = message;
        while (!rest.empty()) {
            auto cp = pc::cp437::take_utf8(rest);
            if (!cp) {
                error = "is not valid UTF-8";
                return false;
            }
            auto code = pc::cp437::from_unicode(*cp);
            if (!code) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "U+%04X", unsigned(*cp));
                error = std::string("holds ") + hex + ", which has no code page 437 form";
                return false;
            }
            bytes += char(*code);
        }
    }
    if (bytes.find('\0') != std::string::npos) {
        error = "holds a NUL, which would end it early";
        return false;
    }
    return true;
}

bool build_data(std::string_view text, SourceEncoding encoding, std::string& data,
                std::string& error) {
    const std::vector<std::string> messages = split_messages(text);
    if (messages.size() != kRecordCount) {
        error = "the file holds " + std::to_string(messages.size()) +
                " messages; the door picks from exactly " + std::to_string(kRecordCount);
        return false;
    }
    data.assign(kRecordCount * kRecordSize, '\0');
    for (size_t i = 0; i < messages.size(); ++i) {
        std::string bytes, why;
        if (messages[i].empty()) {
            error = "message " + std::to_string(i + 1) + " is empty";
            return false;
        }
        if (!to_cp437(messages[i], encoding, bytes, why)) {
            error = describe(i + 1, messages[i]) + " " + why;
            return false;
        }
        if (bytes.size() > kMaxMessageBytes) {
            error = describe(i + 1, messages[i]) + " is " + std::to_string(bytes.size()) +
                    " bytes; a message holds at most " + std::to_string(kMaxMessageBytes);
            return false;
        }
        data.replace(i * kRecordSize, bytes.size(), bytes);
    }
    return true;
}

std::string record_text_utf8(std::string_view record) {
    const size_t nul = record.find('\0');
    std::string_view text = record.substr(0, nul);
    std::string out;
    for (char c : text) {
        const auto code = static_cast<uint8_t>(c);
        pc::cp437::append_utf8(out, code == '\n' ? U'\n' : pc::cp437::to_unicode(code));
    }
    return out;
}

std::string list_data(std::string_view data) {
    std::string out;
    std::string warnings;
    for (size_t index = 0; index < kRecordCount; ++index) {
        const size_t start = index * kRecordSize;
        std::string_view record =
            start < data.size() ? data.substr(start, kRecordSize) : std::string_view();
        const size_t nul = record.find('\0');
        const size_t length = nul == std::string_view::npos ? record.size() : nul;
        out += "record " + std::to_string(index) + ", " + std::to_string(length) + " bytes:\n";
        std::string text = record_text_utf8(record);
        out += "  ";
        for (char c : text)
            out += c == '\n' ? std::string("\n  ") : std::string(1, c);
        out += "\n";

        const std::string name = "warning: record " + std::to_string(index);
        if (record.empty()) {
            warnings += name + " is missing: the door would show it empty\n";
        } else if (record.size() < kRecordSize && nul == std::string_view::npos) {
            warnings += name + " is cut short at " + std::to_string(record.size()) +
                        " bytes: the door would show it partly\n";
        } else if (nul == std::string_view::npos) {
            warnings += name + " has no NUL: the door shows all 192 bytes\n";
        }
    }
    if (data.size() < kRecordCount * kRecordSize)
        warnings = "warning: the file holds " + std::to_string(data.size()) +
                   " bytes, less than the " + std::to_string(kRecordCount * kRecordSize) +
                   " of ten records\n" + warnings;
    return out + warnings;
}

}  // namespace zelquin_dat
