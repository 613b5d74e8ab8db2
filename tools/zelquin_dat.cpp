// zelquin-dat: builds the daily-message door's data file from a text file of messages, and
// lists what a data file holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tools/message_data.h"

namespace {

constexpr const char* kUsage =
    "Usage: zelquin-dat build [--cp437] MESSAGES.txt ZELQUIN.DAT\n"
    "       zelquin-dat list ZELQUIN.DAT\n"
    "       zelquin-dat -h | --help\n"
    "       zelquin-dat -V | --version\n"
    "\n"
    "build  turns a text file of exactly ten messages, separated by lines holding only '%',\n"
    "       into the door's data file of ten 192-byte records. The text is UTF-8, or code\n"
    "       page 437 with --cp437. Each message holds at most 191 bytes in code page 437.\n"
    "       Nothing is written on an error; an existing data file is replaced whole.\n"
    "list   shows each record's index, length and text, and warns about records the door\n"
    "       would show partly or empty, about records without a NUL and about bytes after\n"
    "       the ten records.\n"
    "\n"
    "Exit status: 0 on success, 1 on an error in the files, 2 on a wrong command line.\n";

// Reads a whole file; false with errno set when it cannot be opened or read.
bool read_file(const std::string& path, std::string& contents) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    contents.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int saved = errno;
            close(fd);
            errno = saved;
            return false;
        }
        if (n == 0) break;
        contents.append(buffer, size_t(n));
    }
    close(fd);
    return true;
}

// The mode a new data file gets: the old file's when there is one, else what the umask leaves
// of rw-rw-rw-.
mode_t new_file_mode(const std::string& path) {
    struct stat old;
    if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) return old.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Writes the file next to its final place and renames it there, so that a reader (the door)
// sees the old file or the new one whole, never a part.
bool replace_file(const std::string& path, const std::string& data, std::string& error) {
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = std::string("cannot create a file beside ") + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    size_t done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    ok = ok && fchmod(fd, new_file_mode(path)) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(name.data(), path.c_str()) == 0) return true;
    error = std::string("cannot write ") + path + ": " + std::strerror(errno);
    unlink(name.data());
    return false;
}

// Splits a command's arguments into its options and its files ("--" ends the options).
// Returns false after the usage text for an option it does not know.
bool parse_args(const std::vector<std::string>& args, bool takes_cp437, bool& cp437,
                std::vector<std::string>& files) {
    bool options = true;
    for (const std::string& a : args) {
        if (options && a == "--") {
            options = false;
        } else if (options && takes_cp437 && a == "--cp437") {
            cp437 = true;
        } else if (options && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "zelquin-dat: unknown option '%s'\n\n%s", a.c_str(), kUsage);
            return false;
        } else {
            files.push_back(a);
        }
    }
    return true;
}

int build(const std::vector<std::string>& args) {
    bool cp437 = false;
    std::vector<std::string> files;
    if (!parse_args(args, true, cp437, files)) return 2;
    const auto encoding =
        cp437 ? zelquin_dat::SourceEncoding::cp437 : zelquin_dat::SourceEncoding::utf8;
    if (files.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string text, data, error;
    if (!read_file(files[0], text)) {
        std::fprintf(stderr, "zelquin-dat: cannot read %s: %s\n", files[0].c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (!zelquin_dat::build_data(text, encoding, data, error) ||
        !replace_file(files[1], data, error)) {
        std::fprintf(stderr, "zelquin-dat: %s: %s\n", files[0].c_str(), error.c_str());
        return 1;
    }
    return 0;
}

int list(const std::vector<std::string>& args) {
    bool cp437 = false;
    std::vector<std::string> files;
    if (!parse_args(args, false, cp437, files)) return 2;
    if (files.size() != 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string data;
    if (!read_file(files[0], data)) {
        std::fprintf(stderr, "zelquin-dat: cannot read %s: %s\n", files[0].c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::fputs(zelquin_dat::list_data(data).c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version" || a == "-V") {
            std::printf("zelquin-dat %s\n", ZELQUIN_VERSION);
            return 0;
        }
    }
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "build") return build(args);
    if (command == "list") return list(args);
    std::fprintf(stderr, "zelquin-dat: unknown command '%s'\n\n%s", command.c_str(), kUsage);
    return 2;
}
