// The host's option parser on any command line: it fails only with a message, and on success
// the DOS command line is the program's DOS name and then the arguments after the options,
// as they were written. A parse starts from nothing: parsing again gives the same result.
//
// Input: the arguments, NUL-separated (the first is the host program's path).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host/options.h"

namespace {

bool same(const host::HostOptions& a, const host::HostOptions& b) {
    return a.console == b.console && a.adapter == b.adapter && a.drives == b.drives &&
           a.lines == b.lines && a.dos_args == b.dos_args && a.monitor == b.monitor &&
           a.watch == b.watch && a.help == b.help && a.version == b.version;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    args.emplace_back();
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += char(data[i]);
    }
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());

    host::HostOptions options;
    std::string error;
    const bool ok = host::parse_options(argv, options, error);
    if (!ok) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const std::string name = host::dos_program_name(args[0]);
    FUZZ_CHECK(!name.empty() && name.find('/') == std::string::npos);
    FUZZ_CHECK(name.find('.') != std::string::npos);
    for (char c : name)
        FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
    FUZZ_CHECK(!options.dos_args.empty() && options.dos_args[0] == name);
    const size_t tail = options.dos_args.size() - 1;
    FUZZ_CHECK(tail < args.size());
    for (size_t i = 1; i <= tail; ++i)
        FUZZ_CHECK(options.dos_args[i] == args[args.size() - tail - 1 + i]);

    host::HostOptions again;
    again.help = !options.help;
    again.lines[0] = "left over";
    std::string error_again;
    FUZZ_CHECK(host::parse_options(argv, again, error_again));
    FUZZ_CHECK(same(options, again));

    return 0;
}
