// DOOR32.SYS: the caller from its eleven lines, and the line it names asked of the platform
// as COM1's (a host that records the requests and knows which handles are open).
#include <set>
#include <string>
#include <vector>

#include "pc/host.h"
#include "test_drop_fixture.h"

namespace {

using drop_test::DropBench;
using drop_test::join_lines;

// The platform side of the requests; everything else a host does is not needed here.
class HandoverHost : public pc::Host {
  public:
    std::set<int> open_handles;
    bool refuse = false;
    std::vector<std::string> requests;  // "COMn description"

    void service(pc::Machine&) override {}
    void wait(pc::Machine&, std::chrono::steady_clock::time_point) override {}
    int run_command_interpreter(pc::Machine&) override { return -1; }
    void write_stdout(std::string_view) override {}
    bool read_stdin_line(std::string&) override { return false; }
    bool attach_line(pc::Machine&, int com, std::string_view description) override {
        requests.push_back("COM" + std::to_string(com) + " " + std::string(description));
        return !refuse;
    }
    bool handle_open(int handle) override { return open_handles.count(handle) > 0; }
};

std::vector<std::string> door32_lines(const std::string& comm_type, const std::string& handle,
                                      const std::string& rate, const std::string& emulation = "1") {
    return {comm_type,  handle, rate, "Harbor Lights BBS", "17", "Ingrid Solberg",
            "Nightjar", "50",   "42", emulation,           "3"};
}

// What a run left: its status and messages, the requests, and DoorInfo as the reader left it
// (the bench resets DoorInfo when it goes).
struct Door32Run {
    int status;
    std::string out;
    std::vector<std::string> requests;
    DoorInfoRecord info;
};

Door32Run read_file(const std::string& text, const std::set<int>& open_handles = {5},
                    bool refuse = false) {
    DropBench bench;
    HandoverHost host;
    host.open_handles = open_handles;
    host.refuse = refuse;
    bench.machine().set_host(&host);
    bench.write_file("DOOR32.SYS", text);
    int status = bench.run(read_door32_sys);
    Door32Run run{status, bench.out(), host.requests, DoorInfo};
    bench.machine().set_host(nullptr);
    return run;
}

TEST(DropDoor32, TheCallerFromTheFile) {
    Door32Run run = read_file(join_lines(door32_lines("2", "5", "38400"), "\r\n"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(std::string(run.info.user_name), "Ingrid Solberg");
    EXPECT_EQ(std::string(run.info.alias_name), "Nightjar");
    EXPECT_EQ(run.info.security_level, 50);
    EXPECT_EQ(run.info.minutes_allowed, 42);
    EXPECT_EQ(run.info.ansi_mode, 1);
    EXPECT_EQ(run.info.node_number, 3);
    EXPECT_EQ(run.info.user_city[0], '\0');
    EXPECT_EQ(run.info.error_correcting, 0);
    EXPECT_EQ(run.requests, std::vector<std::string>{"COM1 fd:5"});
}

TEST(DropDoor32, CommTypeHandleAndRate) {
    struct Case {
        const char* comm_type;
        const char* handle;
        const char* rate;
        std::set<int> open;
        const char* request;  // null: no line asked for
        int com_port;
        int32_t baud_rate;
    } cases[] = {
        {"0", "0", "0", {}, nullptr, 0, 0},                 // local
        {"0", "5", "38400", {5}, nullptr, 0, 0},            // local whatever else
        {"2", "5", "38400", {5}, "fd:5", 1, 38400},         // "telnet": a socket as it is
        {"2", "5", "0", {5}, "fd:5", 1, 38400},             // no rate given
        {"1", "9", "57600", {9}, "fd:9", 1, 57600},         // raw connection
        {"2", "0", "19200", {0, 1, 5}, "stdio", 1, 19200},  // standard input
        {"2", "1", "0", {0, 1, 5}, "stdio", 1, 38400},      // standard output
        {"2", "-1", "0", {5}, "stdio", 1, 38400},           // none given
        {"2", "7", "0", {5}, "stdio", 1, 38400},            // not inherited
        {"2", "", "0", {0, 1}, "stdio", 1, 38400},          // empty: 0
        {"3", "5", "38400", {5}, nullptr, 0, 0},            // unknown type: local
        {"TELNET", "5", "38400", {5}, nullptr, 0, 0},       // no number: 0, local
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.comm_type) + " / " + c.handle + " / " + c.rate);
        Door32Run run =
            read_file(join_lines(door32_lines(c.comm_type, c.handle, c.rate), "\n"), c.open);
        EXPECT_EQ(run.status, 0) << run.out;
        std::vector<std::string> expected;
        if (c.request) expected.push_back(std::string("COM1 ") + c.request);
        EXPECT_EQ(run.requests, expected);
        EXPECT_EQ(run.info.com_port, c.com_port);
        EXPECT_EQ(run.info.baud_rate, c.baud_rate);
    }
}

TEST(DropDoor32, EmulationLine) {
    const std::pair<const char*, int> cases[] = {{"0", 0},    {"1", 1}, {"2", 1}, {"4", 1},
                                                 {"ANSI", 0}, {"", 0},  {"-1", 1}};
    for (const auto& [line, ansi] : cases) {
        SCOPED_TRACE(line);
        Door32Run run = read_file(join_lines(door32_lines("2", "5", "0", line), "\n"));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.info.ansi_mode, ansi);
    }
}

TEST(DropDoor32, FailuresEndWithStatusOneAndAskForNoLine) {
    std::vector<std::string> ten = door32_lines("2", "5", "0");
    ten.pop_back();
    std::vector<std::string> longer = door32_lines("2", "5", "0");
    longer.insert(longer.end(), {"extra", "lines"});
    struct Case {
        const char* what;
        std::string text;  // null file: not written
        bool write;
        bool refuse;
        int status;
        std::string out;
        size_t requests;
    } cases[] = {
        {"ten lines", join_lines(ten, "\n"), true, false, 1,
         "\xfe Error reading file: C:\\BBS\\NODE1\\DOOR32.SYS!\n\a\a", 0},
        {"ten lines without the last line end", join_lines(ten, "\n", false), true, false, 1,
         "\xfe Error reading file: C:\\BBS\\NODE1\\DOOR32.SYS!\n\a\a", 0},
        {"thirteen lines", join_lines(longer, "\n"), true, false, 0, "", 1},
        {"eleven lines, the last without its line end",
         join_lines(door32_lines("2", "5", "0"), "\n", false), true, false, 0, "", 1},
        {"missing", "", false, false, 1, "\xfe ERROR: C:\\BBS\\NODE1\\DOOR32.SYS not found!\a\a\n",
         0},
        {"line refused", join_lines(door32_lines("2", "5", "0"), "\n"), true, true, 1,
         "\xfe ERROR: Unable to open the caller's line fd:5!\a\a\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropBench bench;
        HandoverHost host;
        host.open_handles = {5};
        host.refuse = c.refuse;
        bench.machine().set_host(&host);
        if (c.write) bench.write_file("DOOR32.SYS", c.text);
        EXPECT_EQ(bench.run(read_door32_sys), c.status);
        EXPECT_EQ(bench.out(), c.out);
        EXPECT_EQ(host.requests.size(), c.requests);
        bench.machine().set_host(nullptr);
    }
}

TEST(DropDoor32, AnUnopenableFileGivesTheOpeningMessage) {
    DropBench bench;
    bench.write_unopenable("DOOR32.SYS");
    EXPECT_EQ(bench.run(read_door32_sys), 1);
    EXPECT_EQ(bench.out(), "\xfe ERROR opening file: C:\\BBS\\NODE1\\DOOR32.SYS!\a\a\n");
}

TEST(DropDoor32, WithoutAHostTheTestsLineStays) {
    // A machine without a host has no inherited handles, and the request always succeeds.
    DropBench bench;
    bench.write_file("DOOR32.SYS", join_lines(door32_lines("2", "5", "9600"), "\n"));
    EXPECT_EQ(bench.run(read_door32_sys), 0);
    EXPECT_EQ(DoorInfo.com_port, 1);
    EXPECT_EQ(DoorInfo.baud_rate, 9600);
}

}  // namespace
