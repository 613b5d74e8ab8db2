// The event log's lines: how values are written, the line of a file, the message of a failed
// run, and what a run's events and end become.
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/log.h"

namespace {

using pc::LogEvent;
using namespace std::string_literals;

TEST(LogLines, ValuesAreBareOrQuotedWithEveryUnprintableByteEscaped) {
    const struct {
        std::string value;
        std::string written;
    } cases[] = {
        {"DOOR32", "DOOR32"},
        {"38400", "38400"},
        {"COM1", "COM1"},
        {"", "\"\""},
        {"Jane Doe", "\"Jane Doe\""},
        {"a=b", "\"a=b\""},
        {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
        {"Eve\x1b[2J\x07", "\"Eve\\x1B[2J\\x07\""},
        {"cr\rlf\nnul\0tab\t"s, "\"cr\\x0Dlf\\x0Anul\\x00tab\\x09\""},
        {"del\x7f", "\"del\\x7F\""},
        {"J\x81rgen \xfe \xc3\xa9", "\"J\\x81rgen \\xFE \\xC3\\xA9\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::log_value(c.value), c.written) << c.written;
}

TEST(LogLines, ALineIsTimestampProgramNodeEventAndFields) {
    setenv("TZ", "UTC", 1);
    tzset();
    const LogEvent start{"start", {{"bbs", "DOOR32"}, {"caller", "Jane Doe"}, {"line", "COM1"}}};
    const std::string body = host::log_body("2", start);
    EXPECT_EQ(body, "node=2 start bbs=DOOR32 caller=\"Jane Doe\" line=COM1");
    EXPECT_EQ(host::log_file_line(1798200000, "zelquin", 42, body),
              "2026-12-25T12:00:00+0000 zelquin[42] " + body + "\n");
}

TEST(LogLines, AFailedRunsMessageIsTheLastLineItWrote) {
    const struct {
        std::string output;
        std::string message;
    } cases[] = {
        {"\xfe ERROR: Unable to open file: DOOR.CFG!\a\a\n",
         "ERROR: Unable to open file: DOOR.CFG!"},
        {"\xfe Error reading file: C:\\BBS\\DOOR.SYS!\n\a\a",
         "Error reading file: C:\\BBS\\DOOR.SYS!"},
        {"\xfe Local Logon\n\xfe Please enter your name: \xfe ERROR: No name entered at local "
         "logon!\a\a\n",
         "ERROR: No name entered at local logon!"},
        {"*** Read error - ensure the file exists ***",
         "*** Read error - ensure the file exists ***"},
        {"\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::failure_message(c.output), c.message) << c.output;
}

// A log file in a fresh folder, and the bodies of its lines (from "node=" on).
class LogFile : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("zelquin_log_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "door.log").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        std::ifstream in(path_);
        const std::string program = "zelquin[" + std::to_string(getpid()) + "] ";
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find(program);
            out.push_back(at == std::string::npos ? "?" + line : line.substr(at + program.size()));
        }
        return out;
    }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(LogFile, EachRunEndsWithHowItEndedAndItsStatus) {
    const LogEvent start{
        "start",
        {{"node", "3"}, {"bbs", "GAP"}, {"caller", "Al"}, {"line", "COM1"}, {"rate", "9600"}}};
    const std::string started = "node=3 start bbs=GAP caller=Al line=COM1 rate=9600";
    const struct {
        const char* what;
        std::vector<LogEvent> events;
        int status;
        int signal;
        std::string output;
        std::vector<std::string> lines;
    } cases[] = {
        {"the program ends by itself",
         {start, {"end", {{"minutes", "2"}}}},
         0,
         0,
         "",
         {started, "node=3 end how=key minutes=2 status=0"}},
        {"the sysop's actions and F9",
         {start,
          {"sysop", {{"action", "F7"}, {"allowed", "65"}}},
          {"sysop", {{"action", "chat-start"}}},
          {"end", {{"how", "F9"}, {"minutes", "7"}}}},
         0,
         0,
         "",
         {started, "node=3 sysop action=F7 allowed=65", "node=3 sysop action=chat-start",
          "node=3 end how=F9 minutes=7 status=0"}},
        {"a hang-up signal drops the carrier",
         {start, {"end", {{"how", "lost-carrier"}, {"minutes", "0"}}}},
         0,
         SIGHUP,
         "\nCarrier Lost!!!!!\n\a\a",
         {started, "node=3 end how=signal signal=HUP minutes=0 status=0"}},
        {"a start-up failure",
         {},
         1,
         0,
         "\xfe ERROR: DOOR.SYS not found!\a\a\n",
         {"node=- failure message=\"ERROR: DOOR.SYS not found!\" status=1"}},
        {"a failure after the start",
         {start, {"end", {{"minutes", "0"}}}},
         1,
         0,
         "*** Read error - ensure the file exists ***",
         {started,
          "node=3 failure message=\"*** Read error - ensure the file exists ***\" status=1",
          "node=3 end how=failure minutes=0 status=1"}},
        {"a host error while the door runs",
         {start, {"end", {{"minutes", "0"}}}},
         2,
         0,
         "",
         {started, "node=3 error message=\"the door uses COM2, which has no line\" status=2",
          "node=3 end how=failure minutes=0 status=2"}},
        {"a signal before the door started",
         {},
         143,
         SIGTERM,
         "",
         {"node=- end how=signal signal=TERM status=143"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path_);
        host::EventLog log;
        std::string error;
        ASSERT_TRUE(log.open(path_, "zelquin", error)) << error;
        for (const LogEvent& event : c.events)
            log.event(event);
        if (c.status == 2) log.host_error("the door uses COM2, which has no line");
        log.finish(c.status, c.signal, c.output);
        EXPECT_EQ(bodies(), c.lines);
    }
}

TEST_F(LogFile, RunsAppendAndHostErrorsAreLogged) {
    for (int run = 0; run < 2; ++run) {
        host::EventLog log;
        std::string error;
        ASSERT_TRUE(log.open(path_, "zelquin", error)) << error;
        log.set_node("4");
        log.host_error(
            "--com1=connect:127.0.0.1:1: cannot connect to 127.0.0.1:1: Connection refused");
    }
    const std::string line =
        "node=4 error message=\"--com1=connect:127.0.0.1:1: cannot connect to 127.0.0.1:1: "
        "Connection refused\" status=2";
    EXPECT_EQ(bodies(), (std::vector<std::string>{line, line}));
}

TEST_F(LogFile, AFileThatCannotBeOpenedSaysWhy) {
    host::EventLog log;
    std::string error;
    const std::string path = (dir_ / "none" / "door.log").string();
    EXPECT_FALSE(log.open(path, "zelquin", error));
    EXPECT_EQ(error, "--log=" + path + ": cannot open: No such file or directory");
    EXPECT_FALSE(log.enabled());
}

}  // namespace
