// A software PC with drive C: on a fresh temporary folder, for the drop-file tests: the drop
// files are written under C:\BBS\NODE1\ (host folder bbs/node1) and read from there.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "door/door_info.h"
#include "door/drop_files.h"
#include "pc/machine.h"

namespace drop_test {

inline constexpr char kDropPath[] = "C:\\BBS\\NODE1\\";

// Lines joined by a line end, the last one followed by it too unless told otherwise.
inline std::string join_lines(const std::vector<std::string>& lines, const std::string& eol,
                              bool last_line_end = true) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size() || last_line_end) text += eol;
    }
    return text;
}

// One case: a fresh PC, its drive C: on a fresh folder, and the door record as loaded with
// drop_path C:\BBS\NODE1\.
class DropBench {
  public:
    explicit DropBench(pc::MachineOptions options = {}) : machine_(std::move(options)) {
        char pattern[] = "/tmp/zelquin-drop-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        root_ = pattern;
        std::filesystem::create_directories(folder());
        machine_.set_drive_root('C', root_);
        door_info_reset();
        std::strcpy(DoorInfo.drop_path, kDropPath);
    }
    ~DropBench() {
        door_info_reset();
        std::filesystem::remove_all(root_);
    }
    DropBench(const DropBench&) = delete;
    DropBench& operator=(const DropBench&) = delete;

    // The host folder of C:\BBS\NODE1\ (written in lower case, as Linux packages do).
    std::filesystem::path folder() const { return std::filesystem::path(root_) / "bbs" / "node1"; }

    void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream(folder() / name, std::ios::binary) << bytes;
    }
    // A file that exists but cannot be opened for reading (even by root): a socket.
    void write_unopenable(const std::string& name) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = (folder() / name).string();
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }

    // The host folder of drive C:.
    const std::string& root() const { return root_; }

    // Runs a reader as the DOS program; its exit status (0 when it returned).
    int run(void (*reader)()) {
        return machine_.run([reader] {
            reader();
            return 0;
        });
    }
    std::string out() const { return machine_.stdout_text(); }
    pc::Machine& machine() { return machine_; }

  private:
    pc::Machine machine_;
    std::string root_;
};

}  // namespace drop_test
