// What the host makes of an rlogin caller for the door: the drop file of the call, written
// from a template drop file (the guest's, say: the time allowed, the security level and the
// rest stay the template's) with the caller's name and rate, in a private folder that goes
// when the door ends; and the server's secret, read from its file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/lines/rlogin.h"
#include "pc/log_event.h"

namespace host {

// A template drop file: its name says its kind (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF and the
// other DORINFOn.DEF, CALLINFO.BBS, SFDOORS.DAT, CHAIN.TXT, TRIBBS.SYS), which lines get the
// name and which the rate.
class DropTemplate {
  public:
    // The file at path, or nothing with the reason (an unknown name, a file that cannot be
    // read, fewer lines than the name and rate need). An empty path is the built-in DOOR32.SYS
    // of a guest: security 10, 60 minutes, ANSI.
    static std::optional<DropTemplate> load(const std::string& path, std::string& error);

    const std::string& file_name() const { return file_name_; }
    // The template's text with the caller's name (the name lines; the alias lines get
    // "[TAG]Name" when a BBS tag came) and rate (when the handshake gave one).
    std::string for_caller(const rlogin::Caller& caller) const;

  private:
    std::string file_name_;
    std::vector<std::string> lines_;  // without their line ends
    std::string line_end_;            // "\r\n" when the template's first line ended so
    int kind_ = 0;                    // the row of the kinds' table
};

// The call's drop folder: made private (mode 0700) under $TMPDIR or /tmp, holding the one drop
// file; removed with it when this goes.
class CallDropFolder {
  public:
    CallDropFolder() = default;
    CallDropFolder(const CallDropFolder&) = delete;
    CallDropFolder& operator=(const CallDropFolder&) = delete;
    ~CallDropFolder() { remove(); }

    // False with the reason when the folder or the file cannot be written.
    bool write(const DropTemplate& drop, const rlogin::Caller& caller, std::string& error);
    const std::string& path() const { return path_; }
    void remove();

  private:
    std::string path_;
};

// The secret in a file: its first line, without its line end. Nothing, with the reason, when
// the file cannot be read or its first line is empty.
std::optional<std::string> read_secret_file(const std::string& path, std::string& error);

// The log event of an accepted rlogin caller: "rlogin from=... caller=... bbs=... code=...".
pc::LogEvent rlogin_event(const rlogin::Caller& caller);

}  // namespace host
