// A DOS file open for reading: a host file descriptor behind a read buffer of its own, with the
// text-mode filter (CR bytes dropped, the file ending at the first Ctrl-Z) applied as bytes
// leave the buffer. getc is inline: a byte that needs no filtering costs a few instructions.
//
// Positions are offsets in the host file in both modes. The end-of-file indicator is set only
// by a read that found the end or failed; the host file's end, once found, holds (later growth
// of the file is not seen) until a seek, as with the C library's streams.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pc {

struct DosFile {
  public:
    // The regular file at host_path, or null when it is none (a folder, a FIFO, a device) or
    // cannot be opened for reading. Never waits. follow_link false: a symbolic link there is
    // not followed (the open fails with ELOOP). open_error, when given, receives the open's
    // error number, 0 when something was opened (a null result then means not a regular file).
    static std::unique_ptr<DosFile> open(const std::string& host_path, bool text,
                                         bool follow_link = true, int* open_error = nullptr);
    ~DosFile();
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    // The next byte as the program sees it, or -1 at the end (which sets the indicator).
    int getc() {
        if (next_ < end_) [[likely]] {
            const unsigned c = *next_;
            if (c >= 32 || ((stops_ >> c) & 1) == 0) [[likely]] {
                ++next_;
                return int(c);
            }
        }
        return getc_slow();
    }
    char* gets(char* buffer, int size);           // as fgets
    size_t read(unsigned char* bytes, size_t n);  // bytes read; short only at the end or an error
    int seek(long offset, int whence);            // 0, or -1 with nothing changed
    bool at_end() const { return at_end_; }
    int close();  // closes the descriptor: 0, or -1 when the host reports an error

  private:
    DosFile(int fd, bool text, std::unique_ptr<unsigned char[]> buffer, size_t buffer_size);
    int getc_slow();
    size_t read_text(unsigned char* bytes, size_t n);
    // Reads the next stretch of the host file into the empty buffer: its size, 0 at the end,
    // -1 on an error.
    ssize_t refill();
    off_t position() const { return buffer_offset_ + (next_ - buffer_.get()); }

    int fd_;
    bool text_;
    // Bytes below 32 that leave the fast path: CR and Ctrl-Z in text mode, none in binary.
    uint32_t stops_;
    bool at_end_ = false;    // the end-of-file indicator
    bool host_end_ = false;  // a read of the host file found its end; holds until a seek
    bool ctrl_z_ = false;    // text mode: a Ctrl-Z was read; the file ends there until a seek
    std::unique_ptr<unsigned char[]> buffer_;
    size_t buffer_size_;
    const unsigned char* next_;  // the next byte to give
    const unsigned char* end_;   // past the last byte read from the host (or the Ctrl-Z)
    off_t buffer_offset_ = 0;    // host offset of buffer_[0]
};

}  // namespace pc
