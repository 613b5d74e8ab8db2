#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/options.h"

namespace {

struct Parsed {
    bool ok;
    host::HostOptions options;
    std::string error;
};

Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "/usr/local/bin/zelquin");
    Parsed p;
    p.ok = host::parse_options(args, p.options, p.error);
    return p;
}

using Args = std::vector<std::string>;

TEST(HostOptions, DosCommandLineStartsAtTheFirstArgumentThatIsNoHostOption) {
    struct Case {
        std::vector<const char*> argv;
        Args dos_args;
    } cases[] = {
        {{}, {"ZELQUIN.EXE"}},
        {{"door.cfg", "LOCAL"}, {"ZELQUIN.EXE", "door.cfg", "LOCAL"}},
        {{"door.cfg", "-1"}, {"ZELQUIN.EXE", "door.cfg", "-1"}},
        {{"--adapter=cga", "door.cfg", "--console=none"},
         {"ZELQUIN.EXE", "door.cfg", "--console=none"}},
        {{"--console", "none", "door.cfg", "3"}, {"ZELQUIN.EXE", "door.cfg", "3"}},
        {{"--", "--help", "x"}, {"ZELQUIN.EXE", "--help", "x"}},
        {{"-", "LOCAL"}, {"ZELQUIN.EXE", "-", "LOCAL"}},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.argv);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.options.dos_args, c.dos_args);
        EXPECT_FALSE(p.options.help);
    }
}

TEST(HostOptions, ValuesAreStored) {
    Parsed p = parse({"--console=tty", "--adapter=mono", "--drive=c:/tmp", "--drive", "D:/",
                      "--com1=tcp:127.0.0.1:2323,utf8", "--com4", "pty", "--monitor",
                      "/run/node3.sock", "--log", "syslog", "--version", "door.cfg"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.console, host::ConsoleMode::tty);
    EXPECT_EQ(p.options.adapter, pc::Adapter::mono);
    ASSERT_EQ(p.options.drives.size(), 2u);
    EXPECT_EQ(p.options.drives[0], std::make_pair('C', std::string("/tmp")));
    EXPECT_EQ(p.options.drives[1], std::make_pair('D', std::string("/")));
    EXPECT_EQ(p.options.lines[0], "tcp:127.0.0.1:2323,utf8");
    EXPECT_EQ(p.options.monitor, "/run/node3.sock");
    EXPECT_EQ(p.options.log, "syslog");
    EXPECT_EQ(p.options.lines[1], "");
    EXPECT_EQ(p.options.lines[3], "pty");
    EXPECT_TRUE(p.options.version);
    EXPECT_EQ(p.options.dos_args, (Args{"ZELQUIN.EXE", "door.cfg"}));

    Parsed watch = parse({"--watch=/run/node3.sock"});
    ASSERT_TRUE(watch.ok) << watch.error;
    EXPECT_EQ(watch.options.watch, "/run/node3.sock");

    Parsed defaults = parse({"door.cfg"});
    EXPECT_EQ(defaults.options.console, host::ConsoleMode::automatic);
    EXPECT_EQ(defaults.options.adapter, pc::Adapter::vga);
    EXPECT_TRUE(defaults.options.drives.empty());
}

TEST(HostOptions, HelpAndVersionHaveShortForms) {
    for (const char* arg : {"-h", "--help"}) {
        Parsed p = parse({arg});
        ASSERT_TRUE(p.ok) << arg << ": " << p.error;
        EXPECT_TRUE(p.options.help) << arg;
        EXPECT_FALSE(p.options.version) << arg;
    }
    for (const char* arg : {"-V", "--version"}) {
        Parsed p = parse({arg});
        ASSERT_TRUE(p.ok) << arg << ": " << p.error;
        EXPECT_TRUE(p.options.version) << arg;
        EXPECT_FALSE(p.options.help) << arg;
    }
    EXPECT_FALSE(parse({"-h=1"}).ok);
}

TEST(HostOptions, BadOptionsAndValuesAreRefusedWithAMessage) {
    struct Case {
        std::vector<const char*> argv;
        const char* message_part;
    } cases[] = {
        {{"--colour", "door.cfg"}, "unknown option --colour"},
        {{"-x", "door.cfg"}, "unknown option -x"},
        {{"--com5=pty"}, "unknown option --com5"},
        {{"--com0=pty"}, "unknown option --com0"},
        {{"--console=vt100"}, "--console=vt100"},
        {{"--adapter=hercules"}, "--adapter=hercules"},
        {{"--adapter"}, "needs a value"},
        {{"--adapter="}, "needs a value"},
        {{"--com2="}, "needs a value"},
        {{"--drive=C"}, "X:DIR"},
        {{"--drive=1:/tmp"}, "X:DIR"},
        {{"--drive=C:"}, "X:DIR"},
        {{"--drive=C:/no/such/folder/here"}, "not a folder"},
        {{"--help=yes"}, "takes no value"},
        {{"--monitor="}, "needs a value"},
        {{"--log="}, "needs a value"},
        {{"--watch=/run/node3.sock", "door.cfg"}, "give it no CONFIG"},
        {{"--drop=/no/such/folder/here"}, "neither a folder nor a file"},
        {{"--drop="}, "needs a value"},
        {{"--node=0"}, "1 to 32767"},
        {{"--node=32768"}, "1 to 32767"},
        {{"--node=-2"}, "1 to 32767"},
        {{"--node=2a"}, "1 to 32767"},
        {{"--node=123456"}, "1 to 32767"},
        {{"--node=12,octal"}, ",decimal ,hex or ,letters"},
        {{"--node=12,"}, ",decimal ,hex or ,letters"},
        {{"--node=,hex"}, "1 to 32767"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.argv);
        EXPECT_FALSE(p.ok) << c.argv[0];
        EXPECT_NE(p.error.find(c.message_part), std::string::npos) << p.error;
    }
}

TEST(HostOptions, DropAndNodeReachTheDoorAsItsDosEnvironment) {
    using Environment = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::vector<const char*> argv;
        char drive;
        Environment environment;
    } cases[] = {
        {{"door.cfg"}, 'Z', {}},
        {{"--drop=/tmp", "--node", "12", "door.cfg"},
         'Z',
         {{"DOOR_DROP", "Z:\\"}, {"DOOR_NODE", "12"}}},
        {{"--node=32767", "door.cfg"}, 'Z', {{"DOOR_NODE", "32767"}}},
        {{"--node=12,hex", "door.cfg"}, 'Z', {{"DOOR_NODE", "12,hex"}}},
        {{"--drive=Z:/", "--drive=y:/tmp", "--drop", "/tmp", "door.cfg"},
         'X',
         {{"DOOR_DROP", "X:\\"}}},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.argv);
        ASSERT_TRUE(p.ok) << p.error;
        const char drive = host::drop_drive_letter(p.options);
        EXPECT_EQ(drive, c.drive) << c.argv[0];
        EXPECT_EQ(host::door_environment(p.options, drive), c.environment) << c.argv[0];
    }
    host::HostOptions every;
    for (char letter = 'D'; letter <= 'Z'; ++letter)
        every.drives.emplace_back(letter, "/");
    EXPECT_EQ(host::drop_drive_letter(every), 0);
}

// --drop=FILE: the file's folder is the drop folder, its name goes to the door as given.
TEST(HostOptions, DropTakesAFolderOrAFile) {
    const std::string dir = testing::TempDir() + "zq-drop-file";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/door32.sys") << "2\r\n";
    Parsed p = parse({("--drop=" + dir + "/door32.sys").c_str(), "door.cfg"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.drop, dir);
    EXPECT_EQ(p.options.drop_file, "door32.sys");
    EXPECT_EQ(host::door_environment(p.options, 'Z'),
              (std::vector<std::pair<std::string, std::string>>{{"DOOR_DROP", "Z:\\"},
                                                                {"DOOR_DROP_FILE", "door32.sys"}}));
    p = parse({("--drop=" + dir).c_str(), "door.cfg"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.drop_file, "");
    std::filesystem::remove_all(dir);
}

// -C DIR changes folder before the rest is read, in order; a bad one says which. The --log
// target is found on a command line that cannot be parsed.
TEST(HostOptions, DirectoryOptionsChangeFolderFirst) {
    const std::filesystem::path start = std::filesystem::current_path();
    const std::string dir = testing::TempDir() + "zq-directory";
    std::filesystem::create_directories(dir + "/door");
    std::string error;
    const char* argv[] = {"zelquin",  "-C",       dir.c_str(), "--directory=door",
                          "--drop=.", "door.cfg", "-C",        "/no/such"};
    EXPECT_TRUE(host::change_directories(argv, error)) << error;
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir + "/door"));
    Parsed p = parse({"-C", dir.c_str(), "--directory=door", "--drop=.", "door.cfg"});
    EXPECT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.directories, (std::vector<std::string>{dir, "door"}));
    const char* bad[] = {"zelquin", "-C", "/no/such/folder", "--log=x.log", "--colour", "c"};
    EXPECT_FALSE(host::change_directories(bad, error));
    EXPECT_EQ(error, "-C /no/such/folder: cannot change to it: No such file or directory");
    EXPECT_EQ(host::log_target(bad), "x.log");
    const char* missing[] = {"zelquin", "--directory"};
    EXPECT_FALSE(host::change_directories(missing, error));
    EXPECT_EQ(error, "--directory needs a value");
    std::filesystem::current_path(start);
    std::filesystem::remove_all(dir);
}

TEST(HostOptions, ProgramNameIsTheUpperCasedBaseName) {
    EXPECT_EQ(host::dos_program_name("/usr/bin/zelquin"), "ZELQUIN.EXE");
    EXPECT_EQ(host::dos_program_name("ansi_viewer"), "ANSI_VIEWER.EXE");
    EXPECT_EQ(host::dos_program_name("./door.exe"), "DOOR.EXE");
}

TEST(HostOptions, ConsoleAutoIsTheTerminalOnlyForALocalLogonNoLineUses) {
    using host::ConsoleMode;
    constexpr ConsoleMode autom = ConsoleMode::automatic, tty = ConsoleMode::tty,
                          none = ConsoleMode::none;
    struct Case {
        ConsoleMode asked;
        bool local;
        int terminal_com;
        bool in_tty, out_tty;
        bool ok;
        ConsoleMode result;
    } cases[] = {
        {autom, true, 0, true, true, true, tty},
        {autom, true, 0, true, false, true, none},
        {autom, true, 3, true, true, true, none},
        {autom, true, 1, true, true, true, none},
        {autom, true, 4, true, true, true, none},
        // A drop file is read: the terminal is a BBS's, the caller's.
        {autom, false, 0, true, true, true, none},
        {autom, false, 1, true, true, true, none},
        {none, true, 0, true, true, true, none},
        {tty, true, 0, true, true, true, tty},
        {tty, false, 0, true, true, true, tty},  // the sysop watching a call by hand
        {tty, false, 0, false, true, false, none},
        {tty, true, 3, true, true, false, none},
    };
    for (const Case& c : cases) {
        ConsoleMode mode = autom;
        std::string error;
        bool ok = host::resolve_console(c.asked, c.local, c.in_tty, c.out_tty, c.terminal_com, mode,
                                        error);
        SCOPED_TRACE(testing::Message() << int(c.asked) << " local " << c.local << " COM"
                                        << c.terminal_com << " " << c.in_tty << c.out_tty);
        EXPECT_EQ(ok, c.ok);
        if (ok)
            EXPECT_EQ(mode, c.result);
        else
            EXPECT_FALSE(error.empty());
    }
}

TEST(HostOptions, ALocalLogonIsLocalInAnyCaseAfterConfig) {
    struct Case {
        std::vector<std::string> args;
        bool local;
    } cases[] = {
        {{"ZELQUIN.EXE", "door.cfg", "LOCAL"}, true},
        {{"ZELQUIN.EXE", "door.cfg", "local"}, true},
        {{"ZELQUIN.EXE", "door.cfg", "LoCaL", "5"}, true},
        {{"ZELQUIN.EXE", "door.cfg"}, false},
        {{"ZELQUIN.EXE", "door.cfg", "5"}, false},
        {{"ZELQUIN.EXE", "door.cfg", "LOCALS"}, false},
        {{"ZELQUIN.EXE", "LOCAL"}, false},  // the configuration's name
        {{"ZELQUIN.EXE"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::local_logon_asked(c.args), c.local) << c.args.back();
}

}  // namespace
