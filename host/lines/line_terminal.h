// The descriptor settings a line changes for the call and puts back at its end: the terminal
// mode of a line that is a terminal, and the non-blocking flag.
#pragma once

#include <termios.h>

#include <vector>

namespace host {

class DescriptorModes {
  public:
    DescriptorModes() = default;
    DescriptorModes(const DescriptorModes&) = delete;
    DescriptorModes& operator=(const DescriptorModes&) = delete;
    ~DescriptorModes() { restore(); }

    // A terminal goes into raw mode: no echo, no line editing, no CR or LF translation, no
    // signal keys, 8-bit bytes. Does nothing for a descriptor that is not a terminal. False
    // (errno set) when the terminal refused.
    bool make_raw(int fd);
    // Sets O_NONBLOCK. False (errno set) on failure.
    bool make_nonblocking(int fd);
    // Puts everything back, last change first, so a terminal changed twice through two
    // descriptors ends as it was found.
    void restore();

  private:
    struct Saved {
        int fd;
        bool terminal;
        termios mode;
        int flags;
    };
    std::vector<Saved> saved_;
};

// cfmakeraw's settings on a copy of `mode`.
termios raw_mode(termios mode);

}  // namespace host
