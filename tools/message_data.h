// The message data file of the daily-message door: ten fixed 192-byte records, each a
// NUL-terminated code page 437 text, and the text file of messages a sysop writes them from.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelquin_dat {

inline constexpr size_t kRecordSize = 192;
inline constexpr size_t kRecordCount = 10;  // the records the door can pick
inline constexpr size_t kMaxMessageBytes = kRecordSize - 1;

using Record = std::array<uint8_t, kRecordSize>;

enum class SourceEncoding { utf8, cp437 };

// Splits a messages file into its messages: a line holding only "%" separates two messages,
// and the line end before a separator or at the end of the file belongs to no message. CR LF
// line ends read as LF. A separator at the very end of the file closes the last message.
std::vector<std::string> split_messages(std::string_view text);

// Converts one message to its code page 437 bytes. On failure returns false with `error` saying
// why (a character with no code page 437 form, malformed UTF-8, or a NUL).
bool to_cp437(std::string_view message, SourceEncoding encoding, std::string& bytes,
              std::string& error);

// Builds the data file's bytes from a messages file, or returns false with one error line:
// a count other than ten, or a message that is empty, does not convert, or is longer than
// 191 bytes, named by its number (from 1), its first words and its size. A UTF-8 byte order
// mark at the start of the file is skipped.
bool build_data(std::string_view text, SourceEncoding encoding, std::string& data,
                std::string& error);

// A record's text as UTF-8: the bytes up to its NUL (all 192 without one), line feeds kept and
// every other code shown as its code page 437 glyph.
std::string record_text_utf8(std::string_view record);

// A readable listing of a data file: every record's index, length and text, then warnings for a
// file shorter than ten records (naming the records the door would show partly or empty), for
// records without a NUL and for bytes after the ten records.
std::string list_data(std::string_view data);

}  // namespace zelquin_dat
