// A DOS file open for reading, over a host file descriptor and a read buffer of its own.
#include "pc/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pc {

namespace {

// The read buffer: the file's size within these bounds, so that a small file (a drop file,
// a configuration) takes a small allocation and a large one is read in long stretches.
constexpr size_t kMinBuffer = 4 * 1024;
constexpr size_t kMaxBuffer = 32 * 1024;
constexpr unsigned kCtrlZ = 0x1A;
constexpr uint32_t kTextStops = (1u << '\r') | (1u << kCtrlZ);

ssize_t read_fd(int fd, unsigned char* bytes, size_t n) {
    ssize_t got;
    do {
        got = ::read(fd, bytes, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

std::unique_ptr<DosFile> DosFile::open(const std::string& host_path, bool text, bool follow_link,
                                       int* open_error) {
    // Only a regular file opens. O_NONBLOCK keeps the open itself from waiting (a FIFO waits
    // for a writer, a device for its line); the type is then checked on what was opened.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_link ? 0 : O_NOFOLLOW);
    int fd;
    do {
        fd = ::open(host_path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (open_error) *open_error = fd < 0 ? errno : 0;
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Reads wait again. O_NONBLOCK is the only status flag the open set, so F_SETFL clears
    // it without reading the flags back first.
    ::fcntl(fd, F_SETFL, 0);
    // The buffer once the file is there (a name that is not costs no allocation); a failed
    // allocation leaves no descriptor behind. Its pages are not written before a read fills
    // them, so a small file costs little resident memory.
    try {
        const size_t size =
            std::clamp(size_t(std::max<off_t>(info.st_size, 0)), kMinBuffer, kMaxBuffer);
        auto buffer = std::make_unique_for_overwrite<unsigned char[]>(size);
        return std::unique_ptr<DosFile>(new DosFile(fd, text, std::move(buffer), size));
    } catch (...) {
        ::close(fd);
        throw;
    }
}

DosFile::DosFile(int fd, bool text, std::unique_ptr<unsigned char[]> buffer, size_t buffer_size)
    : fd_(fd),
      text_(text),
      stops_(text ? kTextStops : 0),
      buffer_(std::move(buffer)),
      buffer_size_(buffer_size),
      next_(buffer_.get()),
      end_(buffer_.get()) {}

DosFile::~DosFile() {
    if (fd_ >= 0) ::close(fd_);
}

int DosFile::close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : -1;
}

ssize_t DosFile::refill() {
    buffer_offset_ = position();
    next_ = end_ = buffer_.get();
    const ssize_t got = read_fd(fd_, buffer_.get(), buffer_size_);
    if (got == 0) host_end_ = true;
    if (got > 0) end_ += got;
    return got;
}

int DosFile::getc_slow() {
    for (;;) {
        if (next_ == end_) {
            // A read that fails ends the file too, so a loop waiting for the end always ends;
            // unlike the host's end it does not hold: the next read tries again.
            if (ctrl_z_ || host_end_ || refill() <= 0) {
                at_end_ = true;
                return -1;
            }
        }
        const unsigned c = *next_++;
        if (!text_) return int(c);
        if (c == '\r') continue;
        if (c == kCtrlZ) {
            ctrl_z_ = true;
            end_ = next_;  // nothing more leaves the buffer until a seek
            at_end_ = true;
            return -1;
        }
        return int(c);
    }
}

char* DosFile::gets(char* buffer, int size) {
    int n = 0;
    while (n < size - 1) {
        const int c = getc();
        if (c < 0) {
            if (n == 0) return nullptr;  // nothing read: the buffer stays as it was
            break;
        }
        buffer[n++] = char(c);
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    return buffer;
}

size_t DosFile::read_text(unsigned char* bytes, size_t n) {
    // What getc would give, n times or to the end: the stretches between CR bytes copied
    // whole.
    size_t got = 0;
    while (got < n) {
        if (next_ == end_ && (ctrl_z_ || host_end_ || refill() <= 0)) {
            at_end_ = true;  // as getc_slow finds the end
            break;
        }
        const size_t take = std::min(n - got, size_t(end_ - next_));
        const void* cr = std::memchr(next_, '\r', take);
        const size_t plain =
            cr != nullptr ? size_t(static_cast<const unsigned char*>(cr) - next_) : take;
        const void* ctrl_z = std::memchr(next_, int(kCtrlZ), plain);
        const size_t copy =
            ctrl_z != nullptr ? size_t(static_cast<const unsigned char*>(ctrl_z) - next_) : plain;
        std::memcpy(bytes + got, next_, copy);
        next_ += copy;
        got += copy;
        if (ctrl_z != nullptr) {
            ctrl_z_ = true;
            end_ = ++next_;  // nothing more leaves the buffer until a seek
            at_end_ = true;
            break;
        }
        if (cr != nullptr) ++next_;  // dropped
    }
    return got;
}

size_t DosFile::read(unsigned char* bytes, size_t n) {
    if (text_) return read_text(bytes, n);
    size_t got = 0;
    while (got < n) {
        if (next_ == end_) {
            if (host_end_) break;
            if (n - got >= buffer_size_) {
                // A long read goes straight into the caller's memory.
                const off_t offset = position();
                const ssize_t direct = read_fd(fd_, bytes + got, n - got);
                if (direct == 0) host_end_ = true;
                if (direct <= 0) break;
                buffer_offset_ = offset + direct;
                next_ = end_ = buffer_.get();
                got += size_t(direct);
                continue;
            }
            if (refill() <= 0) break;
        }
        const size_t take = std::min(n - got, size_t(end_ - next_));
        std::memcpy(bytes + got, next_, take);
        next_ += take;
        got += take;
    }
    if (got < n) at_end_ = true;
    return got;
}

int DosFile::seek(long offset, int whence) {
    off_t target;
    switch (whence) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            if (__builtin_add_overflow(position(), offset, &target)) return -1;
            break;
        case SEEK_END:
            target = ::lseek(fd_, offset, SEEK_END);
            if (target < 0) return -1;
            break;
        default:
            return -1;
    }
    if (target < 0 || ::lseek(fd_, target, SEEK_SET) < 0) return -1;
    buffer_offset_ = target;
    next_ = end_ = buffer_.get();
    at_end_ = false;
    host_end_ = false;
    ctrl_z_ = false;
    return 0;
}

}  // namespace pc
