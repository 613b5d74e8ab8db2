// The door's log (--log=FILE or --log=syslog): one line per event of a run.
//
// A line in a file is a timestamp (local time, ISO 8601 with its offset), the program and
// its process id, the node, the event and its fields:
//
//   2026-12-25T14:40:01+0100 zelquin[4242] node=2 start bbs=DOOR32 caller="Jane Doe" line=COM1
//   rate=38400
//
// Syslog gets the same from "node=" on, under the program's name and process id. Events:
//   start    node, BBS type, caller, line (COMn or LOCAL) and rate, once the door has started
//   sysop    action=F6|F7 (with allowed=, the minutes then allowed), chat-start, chat-end,
//            shell, shell-end
//   failure  message= and status=: a run that ended with status 1 (a start-up failure)
//   rlogin   from=, caller= and where given bbs=, code=, terminal=, rate=: the caller an
//            rlogin handshake named, before the door starts
//   error    message= and status=2: a host option or line that cannot be used
//   end      how=key|F9|time-limit|inactivity|lost-carrier|signal|failure, signal= (HUP, TERM,
//            INT), minutes= on (once the door has started) and the exit status
//
// A value is written as it is when it is printable ASCII without a blank, '"', '\' or '=';
// otherwise in double quotes, with '"' and '\' escaped by a backslash and every other byte
// outside printable ASCII (control bytes from a drop file above all) as \xNN.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "pc/log_event.h"

namespace host {

// A value as the log writes it.
std::string log_value(std::string_view text);

// What follows the program in a line: "node=N EVENT key=value ...".
std::string log_body(std::string_view node, const pc::LogEvent& event);

// A whole line of a log file, with its line end.
std::string log_file_line(std::time_t when, std::string_view program, int pid,
                          std::string_view body);

// The message of a run that failed: the last line the program wrote to its standard output,
// without its bells, carriage returns and the marks ("\xfe ") before it. Empty when it wrote
// nothing.
std::string failure_message(std::string_view program_output);

class EventLog {
  public:
    EventLog() = default;
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;
    ~EventLog();

    // target: empty (no log), "syslog", or a file, created (mode 0640) or appended to (a
    // symbolic link is followed; a character device is taken too). False with the reason when
    // it cannot be opened or is anything else (a FIFO, a folder), which is found without
    // waiting.
    bool open(const std::string& target, const std::string& program, std::string& error);
    bool enabled() const { return fd_ >= 0 || syslog_; }

    // The node shown until the door's start tells its own.
    void set_node(std::string node) { node_ = std::move(node); }

    // An event the program told of. Its start gives the node; its end is held until the run
    // ends (finish), when the exit status is known.
    void event(const pc::LogEvent& event);
    // A host error: "error message=... status=2".
    void host_error(std::string_view message);
    // The end of a run: a failure line when the status is 1, or 2 without a host error logged
    // (with the program's last message), then, when the door started or a signal ended it,
    // the end line.
    void finish(int status, int signal, std::string_view program_output);

  private:
    void write(int priority, const pc::LogEvent& event);
    void write_line(const std::string& line);

    int fd_ = -1;
    bool regular_ = false;  // a regular file: a short write can be cut off again
    std::string path_;
    bool syslog_ = false;
    bool syslog_warned_ = false;  // standard error was told that syslog takes no lines
    std::string program_;
    std::string node_ = "-";
    bool started_ = false;
    bool host_error_logged_ = false;
    std::optional<pc::LogEvent> end_;
};

}  // namespace host
