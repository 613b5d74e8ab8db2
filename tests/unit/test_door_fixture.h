// A software PC with a virtual clock for the door's unit tests, a scratch folder as drive C:
// (its root the current directory), and the door's globals back at their load-time values.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "pc/dos_filesystem.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/test_line.h"

namespace door_test {

using std::chrono::seconds;

// 12:00:00 local time on the machine's default start day.
inline constexpr int32_t kNoon = 12 * 3600;

class DoorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        door_reset_state();
        dir_ = std::filesystem::temp_directory_path() /
               ("door_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        machine_.reset();
        std::filesystem::remove_all(dir_);
        door_reset_state();
    }

    // A machine whose command line is the program's name and then args.
    pc::Machine& start(std::vector<std::string> args = {}, pc::MachineOptions options = {}) {
        options.args.assign(1, "ZELQUIN.EXE");
        options.args.insert(options.args.end(), args.begin(), args.end());
        machine_.reset();
        machine_ = std::make_unique<pc::Machine>(options);
        machine_->set_drive_root('C', dir_.string());
        machine_->files().set_drive(2);
        machine_->files().chdir("C:\\");
        return *machine_;
    }
    pc::Machine& m() { return *machine_; }

    void write_file(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    // A configuration file of five lines for a local logon.
    void write_local_config(const std::string& name = "DOOR.CFG") {
        write_file(name, "GAP\n\\\nline three\nline four\n0\n");
    }

    int run(const std::function<int()>& entry) { return m().run(entry); }

    // Runs a door that is started with a local logon as "name" and then does body.
    int run_local_door(const std::function<void()>& body, const std::string& name = "John Smith") {
        write_local_config();
        if (!machine_) start({"door.cfg", "local"});
        m().set_stdin(name + "\n");
        return run([&] {
            door_init();
            body();
            return 0;
        });
    }

    // A DOOR.SYS in C:\BBS for a caller on COMport at that rate, and a configuration of type
    // GAP that points there.
    void write_door_sys(int port = 1, int32_t baud = 2400, bool ansi = true,
                        const std::string& name = "Jane Caller", int minutes = 60) {
        std::vector<std::string> lines(36, "");
        lines[0] = "COM" + std::to_string(port) + ":";
        lines[1] = std::to_string(baud);
        lines[3] = "1";
        lines[9] = name;
        lines[14] = "20";
        lines[18] = std::to_string(minutes);
        lines[19] = ansi ? "GR" : "NG";
        lines[35] = "Handle";
        std::string text;
        for (const std::string& line : lines)
            text += line + "\r\n";
        write_file("BBS/DOOR.SYS", text);
        write_file("DOOR.CFG", "GAP\nC:\\BBS\n\n\n0\n");
    }
    // Runs a door started for the remote caller of write_door_sys on `line` at COM1.
    int run_remote_door(pc::TestLine& line, const std::function<void()>& body,
                        std::vector<std::string> args = {"door.cfg"}) {
        if (!machine_) start(args);
        m().attach_line(1, &line);
        return run([&] {
            door_init();
            body();
            return 0;
        });
    }

    // The text of a row, trailing blanks removed.
    std::string row(int r) const {
        std::string text = machine_->row_text(r);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    int cursor_row() const { return machine_->cursor().row + 1; }
    int cursor_col() const { return machine_->cursor().col + 1; }

    // A key pushed after a delay of virtual time.
    void key_after(seconds delay, uint16_t key) {
        pc::Machine* machine = machine_.get();
        machine_->after(delay, [machine, key] { machine->push_key(key); });
    }

    std::filesystem::path dir_;
    std::unique_ptr<pc::Machine> machine_;
};

}  // namespace door_test
