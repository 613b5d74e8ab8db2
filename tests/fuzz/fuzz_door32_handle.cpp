// The DOOR32.SYS handle check on any handle: the caller's line is a handle the door inherited
// that is still open and is a socket or a terminal, else standard input and output, and the
// line asked for reads back as that handle (fd:N) or as stdio, whatever size the text's buffer
// has.
//
// Input: the handle (four bytes, little-endian), the buffer's size, then one byte for each of
// the descriptors 0 to 15, saying whether it counts as inherited.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "host/lines/handed_lines.h"
#include "host/lines/line_factory.h"
#include "host/lines/line_set.h"
#include "pc/host.h"

namespace {

// Descriptors of each kind a BBS may leave open: sockets, a pipe, a regular file, /dev/null.
struct Descriptors {
    std::set<int> all, lines;  // lines: the sockets
    Descriptors() {
        int pair[2];
        for (int i = 0; i < 2 && socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0; ++i) {
            all.insert({pair[0], pair[1]});
            lines.insert({pair[0], pair[1]});
        }
        if (pipe(pair) == 0) all.insert({pair[0], pair[1]});
        const int file = open((fuzz::scratch() / "log").c_str(), O_CREAT | O_WRONLY, 0600);
        const int null = open("/dev/null", O_RDWR);
        all.insert({file, null});
    }
};

// The host side of the check, on a machine without lines of its own.
class HandleHost : public pc::Host {
  public:
    explicit HandleHost(host::HandedLines& handed) : handed_(handed) {}
    void service(pc::Machine&) override {}
    void wait(pc::Machine&, std::chrono::steady_clock::time_point) override {}
    int run_command_interpreter(pc::Machine&) override { return -1; }
    bool handle_open(int handle) override { return handed_.handle_open(handle); }
    void write_stdout(std::string_view) override {}
    bool read_stdin_line(std::string&) override { return false; }

  private:
    host::HandedLines& handed_;
};

int32_t word(const uint8_t* data) {
    uint32_t value = 0;
    std::memcpy(&value, data, 4);
    return int32_t(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Descriptors descriptors;
    static std::FILE* quiet = std::fopen("/dev/null", "w");
    if (size < 5) return 0;
    int32_t handle = word(data);
    // Mostly the handles that are open here, and the ones a BBS writes for standard I/O.
    if (handle >= 0 && handle < 0x10000) handle %= 16;
    const size_t text_size = data[4] % 24;
    std::set<int> inherited;
    size_t at = 5;
    for (int fd = 0; fd < 16 && at < size; ++fd, ++at)
        if (data[at] & 1) inherited.insert(fd);

    host::LineSet lines;
    host::HandedLines handed(lines, {}, inherited, quiet);
    HandleHost host(handed);
    auto machine = fuzz::make_machine({"ZELQUIN.EXE"});
    machine->set_host(&host);
    char text[24];
    std::memset(text, 'x', sizeof text);
    bool open = false;
    machine->run([&] {
        open = pc::comm_handle_open(handle);
        door32_line_description(handle, text, text_size);
        return 0;
    });
    machine->set_host(nullptr);

    const bool a_line = inherited.count(handle) && descriptors.lines.count(handle);
    FUZZ_CHECK(open == (handle >= 0 && a_line));
    if (text_size == 0) {
        FUZZ_CHECK(text[0] == 'x');
        return 0;
    }
    FUZZ_CHECK(strnlen(text, text_size) < text_size);
    const bool standard = handle == 0 || handle == 1 || handle == -1 || !open;
    const std::string expected = standard ? "stdio" : "fd:" + std::to_string(handle);
    FUZZ_CHECK(std::string(text) == expected.substr(0, text_size - 1));
    if (expected.size() < text_size) {
        std::string error;
        const auto desc = host::parse_line_description(text, error);
        FUZZ_CHECK(desc);
        if (standard) {
            FUZZ_CHECK(desc->kind == host::LineDescription::Kind::stdio);
        } else {
            FUZZ_CHECK(desc->fd == handle && desc->kind == host::LineDescription::Kind::fd);
        }
    }
    return 0;
}
