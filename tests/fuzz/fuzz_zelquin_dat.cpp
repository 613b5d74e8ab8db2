// zelquin-dat on any input, as a messages file and as a data file. Built from a messages file,
// the data is ten 192-byte records, each its message's code page 437 bytes and a NUL, and its
// listing warns of nothing; a refusal is one error line. Any bytes list as readable UTF-8, and
// a record's text converts back to the record's bytes.
//
// Input: the first byte picks the messages file's encoding (UTF-8 or code page 437); the rest
// is the file, and also the data file listed.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "pc/cp437.h"
#include "tools/message_data.h"

namespace {

using zelquin_dat::SourceEncoding;

bool valid_utf8(std::string_view text) {
    while (!text.empty())
        if (!pc::cp437::take_utf8(text)) return false;
    return true;
}

// A record's bytes up to its NUL (all of them without one).
std::string_view record_bytes(std::string_view record) {
    return record.substr(0, record.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const SourceEncoding encoding = data[0] & 1 ? SourceEncoding::cp437 : SourceEncoding::utf8;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    for (const std::string& message : zelquin_dat::split_messages(text))
        FUZZ_CHECK(message.size() <= text.size());

    std::string built, error;
    if (zelquin_dat::build_data(text, encoding, built, error)) {
        FUZZ_CHECK(error.empty());
        FUZZ_CHECK(built.size() == zelquin_dat::kRecordSize * zelquin_dat::kRecordCount);
        for (size_t i = 0; i < zelquin_dat::kRecordCount; ++i) {
            const std::string_view record = std::string_view(built).substr(
                i * zelquin_dat::kRecordSize, zelquin_dat::kRecordSize);
            const std::string_view bytes = record_bytes(record);
            FUZZ_CHECK(!bytes.empty() && bytes.size() < zelquin_dat::kRecordSize);
            const std::string utf8 = zelquin_dat::record_text_utf8(record);
            FUZZ_CHECK(valid_utf8(utf8));
            std::string back, back_error;
            FUZZ_CHECK(zelquin_dat::to_cp437(utf8, SourceEncoding::utf8, back, back_error));
            FUZZ_CHECK(back == bytes);
        }
        const std::string listing = zelquin_dat::list_data(built);
        FUZZ_CHECK(valid_utf8(listing));
        if (text.find("warning") == std::string_view::npos)
            FUZZ_CHECK(listing.find("warning") == std::string::npos);
    } else {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
        FUZZ_CHECK(valid_utf8(error));
    }

    // The same bytes as a data file.
    FUZZ_CHECK(valid_utf8(zelquin_dat::list_data(text)));
    const std::string utf8 =
        zelquin_dat::record_text_utf8(text.substr(0, zelquin_dat::kRecordSize));
    FUZZ_CHECK(valid_utf8(utf8));
    return 0;
}
