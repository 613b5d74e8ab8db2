#include "tools/message_data.h"

#include <cstdio>

#include "pc/cp437.h"

namespace zelquin_dat {

namespace {

// A message as UTF-8 for an error line: code page 437 bytes and control codes as their glyphs,
// malformed UTF-8 as U+FFFD, line ends and tabs as blanks.
std::string readable(std::string_view message, SourceEncoding encoding) {
    std::string out;
    std::string_view rest = message;
    while (!rest.empty()) {
        char32_t cp;
        if (encoding == SourceEncoding::cp437) {
            cp = pc::cp437::to_unicode(static_cast<uint8_t>(rest.front()));
            if (rest.front() == '\n' || rest.front() == '\t') cp = U' ';
            rest.remove_prefix(1);
        } else {
            cp = pc::cp437::take_utf8(rest).value_or(U'\uFFFD');
            if (cp == U'\n' || cp == U'\t' || cp == U'\r')
                cp = U' ';
            else if (cp < 0x20)
                cp = pc::cp437::to_unicode(uint8_t(cp));  // a NUL shows as a blank
        }
        pc::cp437::append_utf8(out, cp);
    }
    return out;
}

// The first five words of a message (at most about 40 bytes of them), for error lines that
// name it; "..." when the message goes on.
std::string first_words(std::string_view message, SourceEncoding encoding) {
    const std::string text = readable(message, encoding);
    size_t end = 0;
    int words = 0;
    bool in_word = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool blank = text[i] == ' ';
        if (blank && in_word && ++words == 5) break;
        in_word = !blank;
        // Cut only before the lead byte of a character.
        if (i >= 40 && (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) break;
        end = i + 1;
    }
    std::string words_text = text.substr(0, end);
    while (!words_text.empty() && words_text.back() == ' ')
        words_text.pop_back();
    return end < text.size() ? words_text + "..." : words_text;
}

std::string describe(size_t number, std::string_view message, SourceEncoding encoding) {
    return "message " + std::to_string(number) + " (\"" + first_words(message, encoding) + "\")";
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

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
    // Editors that write a byte order mark put it before the first message, not in it.
    if (encoding == SourceEncoding::utf8 && text.starts_with(kUtf8Bom))
        text.remove_prefix(kUtf8Bom.size());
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
            error = "message " + std::to_string(i + 1) + " is empty (0 bytes)";
            return false;
        }
        if (!to_cp437(messages[i], encoding, bytes, why)) {
            error = describe(i + 1, messages[i], encoding) + " " + why;
            return false;
        }
        if (bytes.size() > kMaxMessageBytes) {
            error = describe(i + 1, messages[i], encoding) + " is " + std::to_string(bytes.size()) +
                    " bytes in code page 437; a message holds at most " +
                    std::to_string(kMaxMessageBytes);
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
    constexpr size_t kFileSize = kRecordCount * kRecordSize;
    if (data.size() < kFileSize)
        warnings = "warning: the file holds " + std::to_string(data.size()) +
                   " bytes, less than the " + std::to_string(kFileSize) + " of ten records\n" +
                   warnings;
    else if (data.size() > kFileSize)
        warnings += "warning: the file holds " + std::to_string(data.size() - kFileSize) +
                    " bytes after the ten records; the door never shows them\n";
    return out + warnings;
}

}  // namespace zelquin_dat
