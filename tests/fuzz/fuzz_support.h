// What the fuzz targets share: a scratch folder for the process that serves as drive C:, a
// software PC on it with the door's globals at their load-time values, and the checks that
// end the run with a report when an invariant breaks.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "door/door.h"
#include "fuzz_check.h"
#include "pc/dos_filesystem.h"
#include "pc/machine.h"
#include "pc/test_line.h"

namespace fuzz {

// The process's scratch folder, made on first use and removed at exit.
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zelquin-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] { std::filesystem::remove_all(scratch()); });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// Empties the scratch folder (each input starts from nothing).
inline void clear_scratch() {
    for (const auto& entry : std::filesystem::directory_iterator(scratch()))
        std::filesystem::remove_all(entry.path());
}

// Writes a file below the scratch folder, making its folders.
inline void write_file(const std::string& name, std::string_view bytes) {
    const std::filesystem::path path = scratch() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A machine on a virtual clock whose command line is args (the program's name first), with
// drive C: on the scratch folder as the current drive and its root the current directory.
// The door's globals are reset first: each input runs as a freshly loaded program.
// A run that passes `limit` of virtual time ends with pc::VirtualTimeLimit: a hang.
inline std::unique_ptr<pc::Machine> make_machine(
    std::vector<std::string> args, pc::MachineOptions options = {},
    std::chrono::microseconds limit = std::chrono::hours(2)) {
    door_reset_state();
    options.args = std::move(args);
    options.virtual_limit = limit;
    auto machine = std::make_unique<pc::Machine>(options);
    machine->set_drive_root('C', scratch().string());
    machine->files().set_drive(2);
    machine->files().chdir("C:\\");
    return machine;
}

// Every text field of DoorInfo holds at most 80 characters and its NUL.
inline void check_door_info_fields() {
    const char* fields[] = {DoorInfo.user_name,    DoorInfo.first_name, DoorInfo.program_name,
                            DoorInfo.user_city,    DoorInfo.user_phone, DoorInfo.config_line3,
                            DoorInfo.config_line4, DoorInfo.alias_name, DoorInfo.drop_path};
    for (const char* field : fields)
        FUZZ_CHECK(strnlen(field, 81) <= 80);
    FUZZ_CHECK(strnlen(DoorInfo.hangup_string, sizeof DoorInfo.hangup_string) <
               sizeof DoorInfo.hangup_string);
}

// What start-up leaves on the local console when it fails: one message that begins with
// 0xFE and a blank and ends with two bells (and a line end, for most of them).
inline void check_startup_message(const std::string& out) {
    FUZZ_CHECK(out.rfind("\xfe ", 0) == 0);
    const bool bells_last = out.size() >= 2 && out.compare(out.size() - 2, 2, "\a\a") == 0;
    const bool bells_then_line_end =
        out.size() >= 3 && out.compare(out.size() - 3, 3, "\a\a\n") == 0;
    FUZZ_CHECK(bells_last || bells_then_line_end);
}

// The outcome of door_init run as the program: either it returned with DoorInfo filled and
// nothing written on the console, or it ended with status 1 after its one message.
inline void check_startup_outcome(pc::Machine& machine, int status, bool returned) {
    check_door_info_fields();
    if (returned) {
        FUZZ_CHECK(status == 0);
    } else {
        FUZZ_CHECK(status == 1);
        check_startup_message(machine.stdout_text());
    }
}

// Runs door_init as the program with a caller on every port, with carrier, so that whatever
// port the files name has a line, and checks its outcome.
inline void run_door_init(pc::Machine& machine) {
    static pc::TestLine lines[4];
    for (int com = 1; com <= 4; ++com) {
        lines[com - 1].reset();
        machine.attach_line(com, &lines[com - 1]);
    }
    bool returned = false;
    const int status = machine.run([&] {
        door_init();
        returned = true;
        return 0;
    });
    check_startup_outcome(machine, status, returned);
}

}  // namespace fuzz

namespace fuzz {

// A DOOR.SYS in C:\BBS\ for a caller on COM1 at 2400 bit/s with ANSI and an hour left, and a
// configuration of type GAP that points there.
inline void write_remote_door(bool ansi = true) {
    std::string text;
    for (int line = 1; line <= 36; ++line) {
        switch (line) {
            case 1:
                text += "COM1:";
                break;
            case 2:
                text += "2400";
                break;
            case 4:
                text += "1";
                break;
            case 10:
                text += "Jane Caller";
                break;
            case 15:
                text += "20";
                break;
            case 19:
                text += "60";
                break;
            case 20:
                text += ansi ? "GR" : "NG";
                break;
            case 36:
                text += "Handle";
                break;
        }
        text += "\r\n";
    }
    write_file("bbs/DOOR.SYS", text);
    write_file("DOOR.CFG", "GAP\r\nC:\\BBS\\\r\n\r\n\r\n0\r\n");
}

// A configuration for a local logon (the name comes from standard input).
inline void write_local_door() {
    write_file("DOOR.CFG", "GAP\r\n\\\r\n\r\n\r\n0\r\n");
}

// Keys and caller bytes played into a running door, one step a virtual second apart so that
// the door takes each at its own pace. Each step is two input bytes: a kind and a value.
//   kind % 4 == 0: a local key with that ASCII code; 1: a local extended key (scan code);
//   2: a byte from the caller; 3: value % 4 picks carrier off, carrier on, a minute of quiet,
//   or a break of the caller's flow (XOFF then, a second later, XON).
// After the last step the sysop presses Escape three times (ending any chat, nested ones too).
// From then on the door's own limits (three idle minutes, the caller's time) end it: see
// steps_limit.
inline void schedule_steps(pc::Machine& machine, pc::TestLine& line, const uint8_t* data,
                           size_t size, bool allow_flow_bytes = true) {
    std::chrono::microseconds at = std::chrono::seconds(1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t kind = data[i] % 4;
        const uint8_t value = data[i + 1];
        pc::Machine* m = &machine;
        pc::TestLine* l = &line;
        switch (kind) {
            case 0:
                if (value != 0)
                    machine.after(at, [m, value] { m->push_text(std::string(1, char(value))); });
                break;
            case 1:
                machine.after(at, [m, value] { m->push_key(uint16_t(value << 8)); });
                break;
            case 2:
                if (allow_flow_bytes || (value != 0x11 && value != 0x13))
                    machine.after(at, [l, value] { l->feed(std::string(1, char(value))); });
                break;
            case 3:
                switch (value % 4) {
                    case 0:
                        machine.after(at, [l] { l->dcd_in = false; });
                        break;
                    case 1:
                        machine.after(at, [l] { l->dcd_in = true; });
                        break;
                    case 2:
                        at += std::chrono::seconds(60);
                        break;
                    case 3:
                        if (allow_flow_bytes) {
                            machine.after(at, [l] { l->feed("\x13"); });
                            machine.after(at + std::chrono::seconds(1), [l] { l->feed("\x11"); });
                        }
                        break;
                }
                break;
        }
        at += std::chrono::seconds(1);
    }
    for (int i = 0; i < 3; ++i, at += std::chrono::seconds(1))
        machine.after(at, [m = &machine] { m->push_key(0x011B); });
}

// The virtual time by which a door playing `size` bytes of steps must have ended: the steps
// themselves (a quiet minute at most for each), then the hour of the caller's time.
inline std::chrono::microseconds steps_limit(size_t size) {
    return std::chrono::seconds(61 * (size / 2) + 10) + std::chrono::hours(1);
}

}  // namespace fuzz
