// The event log's lines: how values are written, the line of a file, the message of a failed
// run, and what a run's events and end become.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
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
            // Whole lines only: a timestamp, then the program.
            static const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} )");
            const bool whole = std::regex_search(line.substr(0, 25), stamp) &&
                               line.compare(25, program.size(), program) == 0;
            out.push_back(whole ? line.substr(25 + program.size()) : "?" + line);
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

// What can stand at the log's path: a FIFO (with or without a reader, which would hold
// open() for ever) and a folder are refused at once; a symbolic link is followed to its file;
// character devices are taken.
TEST_F(LogFile, OnlyARegularFileOrACharacterDeviceIsTaken) {
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = (dir_ / "link.log").string();
    std::filesystem::create_symlink(path_, link);
    struct Case {
        std::string path;
        bool reader;  // a reader holds the FIFO open
        std::string error;
    } cases[] = {
        {fifo, false, "--log=" + fifo + ": not a regular file"},
        {fifo, true, "--log=" + fifo + ": not a regular file"},
        {dir_.string(), false, "--log=" + dir_.string() + ": not a regular file"},
        {link, false, ""},
        {"/dev/null", false, ""},
    };
    for (const Case& c : cases) {
        const int reader = c.reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        host::EventLog log;
        std::string error;
        EXPECT_EQ(log.open(c.path, "zelquin", error), c.error.empty()) << c.path;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(log.enabled(), c.error.empty());
        log.host_error("seen");
        if (reader >= 0) ::close(reader);
    }
    EXPECT_EQ(bodies(), (std::vector<std::string>{"node=- error message=seen status=2"}));
}

// Standard error into a pipe until take() gives what came.
class StderrPipe {
  public:
    StderrPipe() {
        std::fflush(stderr);
        EXPECT_EQ(pipe(fds_), 0);
        saved_ = dup(2);
        dup2(fds_[1], 2);
    }
    ~StderrPipe() { take(); }
    std::string take() {
        if (saved_ < 0) return "";
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
        close(fds_[1]);
        std::string out;
        char buffer[4096];
        for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<size_t>(n));
        close(fds_[0]);
        return out;
    }

  private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
};

// A line goes whole or not at all, and one that could not go is told on standard error once,
// with its text: a short write (the file may grow by only part of a line, as on a full disk)
// is cut off again, /dev/full takes nothing, and the lines around them are whole.
TEST_F(LogFile, ALineIsWrittenWholeOrToldOnStandardError) {
    struct Case {
        std::string path;
        rlim_t room;  // bytes the file may grow by before the second line (or unlimited)
    } cases[] = {
        {"", 10},
        {"", 0},
        {"/dev/full", RLIM_INFINITY},
    };
    for (const Case& c : cases) {
        const std::string path = c.path.empty() ? path_ : c.path;
        std::filesystem::remove(path_);
        host::EventLog log;
        std::string error;
        ASSERT_TRUE(log.open(path, "zelquin", error)) << error;
        log.host_error("first");
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto saved = std::signal(SIGXFSZ, SIG_IGN);
        StderrPipe told_pipe;  // a pipe: a file would be held to the same size limit
        if (c.room != RLIM_INFINITY) {
            const rlimit limit{std::filesystem::file_size(path_) + c.room, before.rlim_max};
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        log.host_error("second, cut short");
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, saved);
        const std::string told = told_pipe.take();
        log.host_error("third");
        const std::string why = !c.path.empty() ? "No space left on device"
                                : c.room == 0   ? "File too large"
                                                : "cut short";
        EXPECT_NE(told.find("zelquin: --log=" + path + ": a line was not written (" + why + "): "),
                  std::string::npos)
            << told;
        EXPECT_NE(told.find("node=- error message=\"second, cut short\" status=2\n"),
                  std::string::npos)
            << told;
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
        if (c.path.empty()) {
            EXPECT_EQ(bodies(), (std::vector<std::string>{"node=- error message=first status=2",
                                                          "node=- error message=third status=2"}));
        }
    }
}

}  // namespace
