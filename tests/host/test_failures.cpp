// How the door's failures reach the sysop on standard error: host errors, the program's output
// without a screen, and the end of a failed run (shown again after a console, the path a file
// message looked for, the last line ended).
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/failures.h"
#include "host/text.h"
#include "pc/dos_filesystem.h"
#include "pc/machine.h"

namespace {

// What `body` wrote on standard error.
template <class Body>
std::string stderr_of(Body body) {
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(capture), 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;)
        text += char(c);
    std::fclose(capture);
    return text;
}

TEST(Failures, CodePage437BecomesUtf8OnlyUnderAUtf8Locale) {
    struct Case {
        const char* locale;
        std::string out;
    } cases[] = {{"C.UTF-8", "\xe2\x96\xa0 ERROR\a\a\n"}, {"C", "\xfe ERROR\a\a\n"}};
    for (const Case& c : cases) {
        ASSERT_NE(std::setlocale(LC_CTYPE, c.locale), nullptr) << c.locale;
        EXPECT_EQ(host::cp437_for_stderr("\xfe ERROR\a\a\n"), c.out) << c.locale;
        EXPECT_EQ(stderr_of([] { host::write_program_output("\xfe ERROR\a\a\n"); }), c.out);
    }
    std::setlocale(LC_CTYPE, "C");
}

TEST(Failures, AFailedRunIsShownAgainAfterTheConsoleWithThePathAFileMessageLookedFor) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("zelquin-failures-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "bbs" / "node2");
    const std::string looked = (root / "bbs" / "node2" / "DORINFO2.DEF").string();
    struct Case {
        const char* what;
        int status;
        bool console;
        std::string output;       // the program's standard output
        std::string shown;        // standard error at the end
        bool file_failed = true;  // the DOS file layer failed to find the file
    } cases[] = {
        {"not found, on the console", 1, true,
         "\xfe ERROR: C:\\BBS\\NODE2\\DORINFO2.DEF not found!\a\a\n",
         "\xfe ERROR: C:\\BBS\\NODE2\\DORINFO2.DEF not found!\n"
         "zelquin: looked for " +
             looked + "\n"},
        {"not found, no console", 1, false,
         "\xfe ERROR: C:\\BBS\\NODE2\\DORINFO2.DEF not found!\a\a\n",
         "zelquin: looked for " + looked + "\n"},
        {"reading, no console", 1, false, "\xfe Error reading file: X!\n\a\a",
         "\nzelquin: looked for " + looked + "\n"},
        {"the data file", 1, false, "*** Read error - ensure the file exists ***",
         "\nzelquin: looked for " + looked + "\n"},
        {"not about a file", 1, true, "\xfe ERROR: Invalid Nonstandard IRQ!\a\a\n",
         "\xfe ERROR: Invalid Nonstandard IRQ!\n", false},
        {"a host error", 2, true, "", "zelquin: the door uses COM2\n"},
        {"a good end", 0, true, "Carrier Lost!!!!!\n\a\a", ""},
        {"a good end without console", 0, false, "Carrier Lost!!!!!\n\a\a", "\n"},
    };
    host::set_program_name("zelquin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::Machine machine;
        machine.set_drive_root('C', root.string());
        if (c.file_failed) machine.files().exists("C:\\BBS\\NODE2\\DORINFO2.DEF");
        machine.write_stdout(c.output);
        stderr_of([&] {
            host::set_console_shown(c.console);
            if (c.status == 2) host::report_host_error("the door uses COM2");
            if (!c.console) host::write_program_output(c.output);
        });
        const std::string console_text = c.console ? c.output : "";
        EXPECT_EQ(
            stderr_of([&] { host::report_run_end(machine, c.status, c.console, console_text); }),
            c.shown);
    }
    std::filesystem::remove_all(root);
}

// The path looked for is written as the log writes a value: control bytes escaped, and quoted
// when it holds a blank.
TEST(Failures, ThePathLookedForHasItsControlBytesEscaped) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("zelquin-looked-" + std::to_string(getpid()));
    struct Case {
        std::string folder;
        std::string shown;  // the line, the root's path replaced by ROOT
    } cases[] = {
        {"node\x1b[2J\x07", "zelquin: looked for \"ROOT/node\\x1B[2J\\x07/DOOR.SYS\"\n"},
        {"node 2", "zelquin: looked for \"ROOT/node 2/DOOR.SYS\"\n"},
        {"node2", "zelquin: looked for ROOT/node2/DOOR.SYS\n"},
    };
    host::set_program_name("zelquin");
    for (const Case& c : cases) {
        std::filesystem::create_directories(root / c.folder);
        pc::Machine machine;
        machine.set_drive_root('C', root.string());
        machine.files().exists(("C:\\" + c.folder + "\\DOOR.SYS").c_str());
        machine.write_stdout("\xfe ERROR: DOOR.SYS not found!\a\a\n");
        std::string shown = stderr_of([&] { host::report_run_end(machine, 1, false, ""); });
        if (const size_t at = shown.find(root.string()); at != std::string::npos)
            shown.replace(at, root.string().size(), "ROOT");
        EXPECT_EQ(shown, c.shown);
    }
    std::filesystem::remove_all(root);
}

}  // namespace
