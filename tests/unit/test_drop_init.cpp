// door_init with every BBS type, from the sample configuration and drop files, on the software
// PC: the caller read, first_name, the IRQ argument checked only after the drop file, and the
// UART programmed at the locked rate when the configuration gives one.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/door.h"
#include "pc/host.h"
#include "pc/test_line.h"
#include "test_drop_fixture.h"

namespace {

using drop_test::DropBench;

const std::filesystem::path kSamples =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "samples";

// Every divisor the port-write log shows programmed into the UART at base: the low and high
// latch bytes written while the line control register's DLAB bit was set.
std::vector<int> divisors_written(const std::vector<pc::PortWrite>& writes, uint16_t base) {
    std::vector<int> divisors;
    bool dlab = false;
    int low = -1;
    for (const pc::PortWrite& w : writes) {
        if (w.port == base + kUartLcr) dlab = (w.value & kLcrDlab) != 0;
        if (dlab && w.port == base + kUartDll) low = w.value;
        if (dlab && w.port == base + kUartDlm && low >= 0) divisors.push_back(low | w.value << 8);
    }
    return divisors;
}

// A run of door_init on a PC whose drive C: holds the samples, with a caller on COM1.
class InitBench {
  public:
    explicit InitBench(std::vector<std::string> args,
                       std::vector<std::pair<std::string, std::string>> environment = {})
        : bench_(pc::MachineOptions{
              .args = std::move(args), .environment = std::move(environment), .log_ports = true}) {
        std::filesystem::copy(kSamples, bench_.root(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        door_reset_state();
        bench_.machine().attach_line(1, &line_);
    }
    ~InitBench() {
        bench_.machine().attach_line(1, nullptr);
        door_reset_state();
    }
    // door_init as the program's start; the status rows as door_init left them.
    int run() {
        return bench_.machine().run([this] {
            door_init();
            status_rows_ = bench_.machine().row_text(24) + "\n" + bench_.machine().row_text(25);
            return 0;
        });
    }
    std::string out() const { return bench_.out(); }
    const std::string& status_rows() const { return status_rows_; }
    std::vector<int> divisors() { return divisors_written(bench_.machine().port_writes(), 0x3F8); }
    DropBench& bench() { return bench_; }

  private:
    DropBench bench_;
    pc::TestLine line_;
    std::string status_rows_;
};

TEST(DropInit, EveryBbsTypeFromItsSamples) {
    struct Case {
        const char* config;
        const char* user_name;
        const char* first_name;
        int32_t baud_rate;
        int minutes;
        int divisor;  // the locked rate's when the configuration gives one
    } cases[] = {
        {"gap.cfg", "Marta Kowalczyk", "Marta", 19200, 45, 6},
        {"pcb.cfg", "WINIFRED ASHCOMBE", "WINIFRED", 14400, 58, 3},  // locked at 38,400
        {"sf.cfg", "Rupert Vance", "Rupert", 14400, 33, 8},
        {"rbbs.cfg", "OSWALD PETTIGREW", "OSWALD", 9600, 38, 12},
        {"wc.cfg", "DELIA MORGENSTERN", "DELIA", 19200, 52, 6},
        {"tribbs.cfg", "Henrietta Quill", "Henrietta", 28800, 75, 4},
        {"wwiv.cfg", "Imogen Hale", "Imogen", 57600, 40, 2},
        {"door32.cfg", "Ingrid Solberg", "Ingrid", 115200, 42, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        InitBench init({"ZELQUIN.EXE", c.config});
        EXPECT_EQ(init.run(), 0) << init.out();
        EXPECT_EQ(init.out(), "");
        EXPECT_EQ(std::string(DoorInfo.user_name), c.user_name);
        EXPECT_EQ(std::string(DoorInfo.first_name), c.first_name);
        EXPECT_EQ(DoorInfo.baud_rate, c.baud_rate);
        EXPECT_EQ(DoorInfo.com_port, 1);
        EXPECT_EQ(DoorInfo.minutes_allowed, c.minutes);
        EXPECT_EQ(init.divisors(), std::vector<int>{c.divisor});
        const std::string& rows = init.status_rows();
        EXPECT_NE(rows.find(c.user_name), std::string::npos) << rows;
        EXPECT_NE(rows.find("(" + std::to_string(c.baud_rate) + ")"), std::string::npos) << rows;
        char time_left[32];
        std::snprintf(time_left, sizeof time_left, "Time Left: %3d", c.minutes);
        EXPECT_NE(rows.find(time_left), std::string::npos) << rows;
    }
}

TEST(DropInit, TheIrqArgumentIsCheckedAfterTheDropFile) {
    struct Case {
        const char* irq;
        int status;
        int16_t irq_override;
    } cases[] = {{"16", 1, 16}, {"-1", 1, -1}, {"abc", 0, 0}, {"5", 0, 5}, {"15", 0, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.irq);
        InitBench init({"ZELQUIN.EXE", "GAP.CFG", c.irq});
        EXPECT_EQ(init.run(), c.status);
        EXPECT_EQ(init.out(), c.status == 1 ? "\xfe ERROR: Invalid Nonstandard IRQ!\a\a\n" : "");
        EXPECT_EQ(std::string(DoorInfo.user_name), "Marta Kowalczyk");
        EXPECT_EQ(DoorInfo.irq_override, c.irq_override);
        if (c.status == 1) {
            EXPECT_EQ(init.divisors(), std::vector<int>{});
        }
    }
    // A drop file that cannot be read is reported instead; the IRQ is never looked at.
    InitBench init({"ZELQUIN.EXE", "GAP.CFG", "16"});
    std::filesystem::remove(std::filesystem::path(init.bench().root()) / "gap" / "DOOR.SYS");
    EXPECT_EQ(init.run(), 1);
    EXPECT_EQ(init.out(), "\xfe ERROR: GAP\\DOOR.SYS not found!\a\a\n");
}

// Line `number` (from 1) of a DOS text file replaced by text.
void set_line(const std::filesystem::path& file, int number, const std::string& text) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    in.close();
    lines[size_t(number - 1)] = text + "\r";
    std::ofstream out(file, std::ios::binary);
    for (const std::string& line : lines)
        out << line << "\n";
}

// A platform whose local console is the sysop's, or not: then a caller the drop file calls
// local is on its standard input and output.
class LocalCallerHost : public pc::Host {
  public:
    explicit LocalCallerHost(bool sysop_console) : sysop_console_(sysop_console) {}
    std::vector<int> requests;  // the COM port of each request

    void service(pc::Machine&) override {}
    void wait(pc::Machine&, std::chrono::steady_clock::time_point) override {}
    int run_command_interpreter(pc::Machine&) override { return -1; }
    void write_stdout(std::string_view) override {}
    bool read_stdin_line(std::string& line) override {
        line = "Ada Lovelace";  // the sysop at a local logon
        return true;
    }
    bool attach_line(pc::Machine&, int, std::string_view) override { return true; }
    bool attach_local_caller(pc::Machine&, int com) override {
        requests.push_back(com);
        return !sysop_console_;
    }

  private:
    bool sysop_console_;
};

TEST(DropInit, ACallerCalledLocalIsOnStandardIoUnlessTheConsoleIsTheSysops) {
    struct Case {
        const char* config;
        const char* file;                                // under the sample's folder
        std::vector<std::pair<int, std::string>> edits;  // lines of the sample replaced
        bool asked;    // the door asks for the local caller's line
        int32_t rate;  // without a sysop console; with one the door is local
    } cases[] = {
        {"gap.cfg", "gap/DOOR.SYS", {{1, "COM0:"}}, true, 19200},
        {"gap.cfg", "gap/DOOR.SYS", {{1, "COM0:"}, {2, "0"}}, true, 38400},
        {"gap.cfg", "gap/DOOR.SYS", {{2, "0"}}, true, 38400},
        {"door32.cfg", "door32/DOOR32.SYS", {{1, "0"}}, true, 115200},
        {"door32.cfg", "door32/DOOR32.SYS", {{1, "0"}, {3, "0"}}, true, 38400},
        {"wc.cfg", "wc/CALLINFO.BBS", {{2, "5"}}, true, 38400},
        {"gap.cfg", "gap/DOOR.SYS", {}, false, 19200},
        {"door32.cfg", "door32/DOOR32.SYS", {}, false, 115200},
    };
    for (const Case& c : cases) {
        for (bool sysop_console : {false, true}) {
            std::string what = c.file;
            for (const auto& [number, text] : c.edits)
                what += " " + std::to_string(number) + ":" + text;
            SCOPED_TRACE(what + (sysop_console ? ", sysop console" : ""));
            InitBench init({"ZELQUIN.EXE", c.config});
            for (const auto& [number, text] : c.edits)
                set_line(std::filesystem::path(init.bench().root()) / c.file, number, text);
            LocalCallerHost host(sysop_console);
            init.bench().machine().set_host(&host);
            EXPECT_EQ(init.run(), 0) << init.out();
            init.bench().machine().set_host(nullptr);
            EXPECT_EQ(host.requests, c.asked ? std::vector<int>{1} : std::vector<int>{});
            const bool local = c.asked && sysop_console;
            EXPECT_EQ(DoorInfo.baud_rate, local ? 0 : c.rate);
            if (!local) {
                EXPECT_EQ(DoorInfo.com_port, 1);
                EXPECT_EQ(init.divisors(), std::vector<int>{115200 / c.rate});
            }
            const std::string shown = local ? "(LOCAL)" : "(" + std::to_string(c.rate) + ")";
            EXPECT_NE(init.status_rows().find(shown), std::string::npos) << init.status_rows();
        }
    }
    // A local logon reads no drop file and asks for no line.
    InitBench init({"ZELQUIN.EXE", "gap.cfg", "local"});
    LocalCallerHost host(false);
    init.bench().machine().set_host(&host);
    EXPECT_EQ(init.run(), 0) << init.out();
    init.bench().machine().set_host(nullptr);
    EXPECT_EQ(host.requests, std::vector<int>{});
    EXPECT_EQ(DoorInfo.baud_rate, 0);
}

// The node names the RBBS file; in a folder several nodes share, never another node's: the
// namings weighed are those in which every file there names a node (or the one --node states),
// and a file that is this node's in one naming and another's in another is read only when it
// is the one file there. DORINFO1.DEF, node 1's, serves only where no other node's file is.
TEST(DropInit, TheNodeNamesTheRbbsFileAndServesWhereTheDropFileGivesNone) {
    struct Case {
        const char* node;                // DOOR_NODE, or null
        std::vector<const char*> files;  // RBBS files written, each with its name as the caller
        const char* read;                // the one read, or null: refused with `message`
        const char* message = "";
    } cases[] = {
        {nullptr, {"DORINFO1.DEF", "DORINFO2.DEF"}, "DORINFO1.DEF"},
        {"2", {"DORINFO1.DEF", "DORINFO2.DEF"}, "DORINFO2.DEF"},
        {"2", {"DORINFO1.DEF"}, "DORINFO1.DEF"},
        {"2", {"dorinfo2.def"}, "dorinfo2.def"},
        {"2", {"DORINFO1.DEF", "DORINFOX1.DEF"}, "DORINFO1.DEF"},  // names no node
        // One naming fits: only hexadecimal has both a 10 and an A (node 16's and node 10's).
        {"10", {"DORINFO1.DEF", "DORINFO10.DEF", "DORINFOA.DEF"}, "DORINFOA.DEF"},
        {"26", {"DORINFO1.DEF", "DORINFO1A.DEF"}, "DORINFO1A.DEF"},
        {"10", {"DORINFO1.DEF", "DORINFO0.DEF"}, "DORINFO0.DEF"},
        {"36", {"DORINFO1.DEF", "DORINFOZ.DEF"}, "DORINFOZ.DEF"},
        // A hexadecimal or lettered file, the one file there.
        {"10", {"DORINFO1.DEF", "DORINFOA.DEF"}, "DORINFOA.DEF"},
        {"12", {"DORINFO1.DEF", "dorinfoc.def"}, "dorinfoc.def"},
        {"11", {"DORINFO1.DEF", "dorinfoa.def"}, "dorinfoa.def"},
        // Two namings fit and disagree: the host states its own, or the door refuses.
        {"11",
         {"DORINFO1.DEF", "DORINFOA.DEF", "DORINFOB.DEF"},
         nullptr,
         "Node 11's DORINFO file is not certain: DORINFOB.DEF (node 11 hex, node 12 letters) "
         "DORINFOA.DEF (node 10 hex, node 11 letters); give the naming: "
         "--node=11,decimal|hex|letters!"},
        {"11,hex", {"DORINFO1.DEF", "DORINFOA.DEF", "DORINFOB.DEF"}, "DORINFOB.DEF"},
        {"11,letters", {"DORINFO1.DEF", "DORINFOA.DEF", "DORINFOB.DEF"}, "DORINFOA.DEF"},
        {"12",
         {"DORINFO1.DEF", "DORINFOA.DEF", "DORINFOB.DEF"},
         nullptr,
         "DORINFOB.DEF (node 11 hex, node 12 letters)"},
        {"16",
         {"DORINFO1.DEF", "DORINFO16.DEF", "DORINFO10.DEF"},
         nullptr,
         "DORINFO16.DEF (node 16 decimal, node 22 hex) DORINFO10.DEF (node 10 decimal, node "
         "16 hex)"},
        {"16,decimal", {"DORINFO1.DEF", "DORINFO16.DEF", "DORINFO10.DEF"}, "DORINFO16.DEF"},
        {"16,hex", {"DORINFO1.DEF", "DORINFO16.DEF", "DORINFO10.DEF"}, "DORINFO10.DEF"},
        // No file for the node beside other nodes': node 1's is not taken.
        {"3",
         {"DORINFO1.DEF", "DORINFOC.DEF"},
         nullptr,
         "No DORINFO file for node 3 beside DORINFOC.DEF!"},
        {"5",
         {"DORINFO1.DEF", "DORINFO2.DEF", "DORINFO3.DEF", "DORINFO4.DEF", "DORINFO6.DEF",
          "DORINFO7.DEF"},
         nullptr,
         "No DORINFO file for node 5 beside DORINFO2.DEF DORINFO3.DEF DORINFO4.DEF "
         "DORINFO6.DEF and 1 more!"},
        {"37", {"DORINFO1.DEF", "DORINFOZ.DEF"}, nullptr, "node 37"},
        {"12,hex", {"DORINFO1.DEF", "DORINFOA.DEF", "DORINFOB.DEF"}, nullptr, "node 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.node ? c.node : "no node") + " " +
                     (c.read ? c.read : "refused"));
        std::vector<std::pair<std::string, std::string>> environment;
        if (c.node) environment = {{"DOOR_NODE", c.node}};
        InitBench init({"ZELQUIN.EXE", "rbbs.cfg"}, environment);
        const std::filesystem::path folder = std::filesystem::path(init.bench().root()) / "rbbs";
        const std::filesystem::path sample = folder / "DORINFO1.DEF";
        for (const char* name : c.files) {
            if (folder / name != sample) std::filesystem::copy_file(sample, folder / name);
            set_line(folder / name, 7, name);
        }
        if (c.read == nullptr) {
            EXPECT_EQ(init.run(), 1) << init.out();
            EXPECT_NE(init.out().find(c.message), std::string::npos) << init.out();
            continue;
        }
        EXPECT_EQ(init.run(), 0) << init.out();
        EXPECT_EQ(std::string(DoorInfo.first_name), c.read);
        EXPECT_EQ(DoorInfo.node_number, c.node ? int(decimal_value(c.node)) : 1);
    }
    // A drop file that gives a node keeps its own.
    InitBench init({"ZELQUIN.EXE", "gap.cfg"}, {{"DOOR_NODE", "7"}});
    set_line(std::filesystem::path(init.bench().root()) / "gap" / "DOOR.SYS", 4, "3");
    EXPECT_EQ(init.run(), 0) << init.out();
    EXPECT_EQ(DoorInfo.node_number, 3);
}

// --drop=FILE: the file's name must be the BBS type's drop file, in any case; an RBBS door
// reads the DORINFO file named, whatever its node.
TEST(DropInit, ANamedDropFileMustBeTheTypesOwn) {
    struct Case {
        const char* config;
        const char* named;    // DOOR_DROP_FILE
        const char* failure;  // null: read
    } cases[] = {
        {"gap.cfg", "door.sys", nullptr},
        {"door32.cfg", "DOOR32.SYS", nullptr},
        {"rbbs.cfg", "DORINFO1.DEF", nullptr},
        {"gap.cfg", "door32.sys",
         "\xfe ERROR: --drop names door32.sys, but a GAP door reads DOOR.SYS!\a\a\n"},
        {"rbbs.cfg", "DORINFO.TXT",
         "\xfe ERROR: --drop names DORINFO.TXT, but a RBBS door reads DORINFO*.DEF!\a\a\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + " " + c.named);
        InitBench init({"ZELQUIN.EXE", c.config}, {{"DOOR_DROP_FILE", c.named}});
        EXPECT_EQ(init.run(), c.failure ? 1 : 0) << init.out();
        if (c.failure) {
            EXPECT_EQ(init.out(), c.failure);
        }
    }
    // The node would read DORINFO2.DEF; the DORINFO file named is read instead.
    InitBench init({"ZELQUIN.EXE", "rbbs.cfg"},
                   {{"DOOR_NODE", "2"}, {"DOOR_DROP_FILE", "dorinfo7.def"}});
    const std::filesystem::path folder = std::filesystem::path(init.bench().root()) / "rbbs";
    for (const char* name : {"DORINFO2.DEF", "dorinfo7.def"}) {
        std::filesystem::copy_file(folder / "DORINFO1.DEF", folder / name);
        set_line(folder / name, 7, name);
    }
    EXPECT_EQ(init.run(), 0) << init.out();
    EXPECT_EQ(std::string(DoorInfo.first_name), "dorinfo7.def");
}

}  // namespace
