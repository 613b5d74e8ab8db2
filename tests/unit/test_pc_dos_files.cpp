#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/dos_filesystem.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

namespace fs = std::filesystem;

// A drive C: on a fresh temporary folder:
//   BBS/Door/door.sys  BBS/Door/CHAIN.TXT  Readme  README  readme  data.bin  Sub/
class PcDosFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pc_dos_files_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "BBS" / "Door");
        fs::create_directories(root_ / "Sub");
        write("BBS/Door/door.sys", "COM1:\r\n");
        write("BBS/Door/CHAIN.TXT", "x");
        write("Readme", "Readme");
        write("README", "README");
        write("readme", "readme");
        dos_.set_drive_root('C', root_.string());
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& relative, const std::string& bytes) {
        std::ofstream(root_ / relative, std::ios::binary) << bytes;
    }
    std::string host(const std::string& relative) { return (root_ / relative).string(); }

    // Every byte getc gives, up to the end.
    std::string read_all(const char* path, const char* mode) {
        pc::DosFile* file = dos_.open(path, mode);
        EXPECT_NE(file, nullptr) << path;
        if (!file) return {};
        std::string bytes;
        for (int c; (c = dos_.getc(file)) >= 0;)
            bytes += char(c);
        EXPECT_EQ(dos_.eof(file), 1);
        EXPECT_EQ(dos_.close(file), 0);
        return bytes;
    }

    fs::path root_;
    pc::DosFileSystem dos_;
};

TEST_F(PcDosFiles, TextModeDropsCarriageReturnsAndEndsAtCtrlZ) {
    const std::string bytes = std::string("one\r\ntwo\rthree\r\r\n\x1a") + "after\r\n";
    write("T.TXT", bytes);
    struct Case {
        const char* mode;
        std::string expected;
    } cases[] = {{"r", "one\ntwothree\n"}, {"rt", "one\ntwothree\n"}, {"rb", bytes}};
    for (const Case& c : cases)
        EXPECT_EQ(read_all("T.TXT", c.mode), c.expected) << c.mode;
}

TEST_F(PcDosFiles, EndOfFileIsSetOnlyByAReadThatFindsTheEnd) {
    write("AB", "ab");
    pc::DosFile* file = dos_.open("AB", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos_.eof(file), 0);
    EXPECT_EQ(dos_.getc(file), 'a');
    EXPECT_EQ(dos_.getc(file), 'b');
    EXPECT_EQ(dos_.eof(file), 0);  // the last byte was read, the end not yet seen
    EXPECT_EQ(dos_.getc(file), -1);
    EXPECT_EQ(dos_.eof(file), 1);
    EXPECT_EQ(dos_.seek(file, 0, SEEK_SET), 0);  // a seek clears it
    EXPECT_EQ(dos_.eof(file), 0);
    EXPECT_EQ(dos_.getc(file), 'a');
    EXPECT_EQ(dos_.close(file), 0);
    EXPECT_EQ(dos_.close(file), -1);  // closed already
}

TEST_F(PcDosFiles, FgetsStopsAfterTheLineFeedOrAtSizeLessOne) {
    write("LINES", "first\r\nsecond line\r\nend");
    pc::DosFile* file = dos_.open("lines", "r");
    ASSERT_NE(file, nullptr);
    struct Case {
        int size;
        const char* expected;  // null: fgets gives null
    } cases[] = {{80, "first\n"}, {5, "seco"}, {80, "nd line\n"},
                 {1, ""},         {80, "end"}, {80, nullptr}};
    for (const Case& c : cases) {
        char buffer[80];
        std::strcpy(buffer, "untouched");
        char* got = dos_.gets(buffer, c.size, file);
        if (!c.expected) {
            EXPECT_EQ(got, nullptr);
            EXPECT_STREQ(buffer, "untouched");
        } else {
            EXPECT_EQ(got, buffer);
            EXPECT_STREQ(buffer, c.expected);
        }
    }
    EXPECT_EQ(dos_.eof(file), 1);
    EXPECT_EQ(dos_.close(file), 0);
}

TEST_F(PcDosFiles, FreadAndFseekWorkOnRecords) {
    std::string records;
    for (char r = '0'; r <= '9'; ++r)
        records += std::string(192, r);
    write("ZELQUIN.DAT", records);
    pc::DosFile* file = dos_.open("zelquin.dat", "rb");
    ASSERT_NE(file, nullptr);
    char record[192];
    EXPECT_EQ(dos_.seek(file, 7 * 192L, SEEK_SET), 0);
    EXPECT_EQ(dos_.read(record, 192, 1, file), 1u);
    EXPECT_EQ(std::string(record, 192), std::string(192, '7'));
    EXPECT_EQ(dos_.seek(file, -2 * 192L, SEEK_CUR), 0);
    EXPECT_EQ(dos_.read(record, 1, 192, file), 192u);
    EXPECT_EQ(record[0], '6');
    EXPECT_EQ(dos_.seek(file, -100, SEEK_END), 0);
    EXPECT_EQ(dos_.eof(file), 0);
    EXPECT_EQ(dos_.read(record, 192, 1, file), 0u);  // a short read: no whole record
    EXPECT_EQ(record[99], '9');
    EXPECT_EQ(dos_.eof(file), 1);
    EXPECT_EQ(dos_.seek(file, -1, SEEK_SET), -1);
    EXPECT_EQ(dos_.seek(file, 0, 7), -1);
    EXPECT_EQ(dos_.close(file), 0);
}

TEST_F(PcDosFiles, TextModeSeeksCountHostBytesAndGoPastCtrlZ) {
    write("T",
          "a\r\nb\x1a"
          "c");
    pc::DosFile* file = dos_.open("T", "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos_.seek(file, 3, SEEK_SET), 0);
    EXPECT_EQ(dos_.getc(file), 'b');
    EXPECT_EQ(dos_.getc(file), -1);
    EXPECT_EQ(dos_.getc(file), -1);  // the file ends at the Ctrl-Z...
    EXPECT_EQ(dos_.seek(file, 5, SEEK_SET), 0);
    EXPECT_EQ(dos_.getc(file), 'c');  // ...until a seek moves past it
    EXPECT_EQ(dos_.close(file), 0);
}

// What a program reading bytes from a host offset sees: CR dropped and the end at a Ctrl-Z in
// text mode, the bytes as they are in binary mode.
struct ReadModel {
    const std::string& bytes;
    bool text;
    size_t pos = 0;
    bool ctrl_z = false;
    bool at_end = false;

    int getc() {
        while (!ctrl_z && pos < bytes.size()) {
            const int c = static_cast<unsigned char>(bytes[pos++]);
            if (text && c == '\r') continue;
            if (text && c == 0x1A) {
                ctrl_z = true;
                break;
            }
            return c;
        }
        at_end = true;
        return -1;
    }
    std::string read(size_t n) {
        std::string got;
        for (int c; got.size() < n && (c = getc()) >= 0;)
            got += char(c);
        return got;
    }
    std::string gets(size_t size) {  // as fgets into a buffer of size bytes
        std::string got;
        for (int c; got.size() + 1 < size && (c = getc()) >= 0;) {
            got += char(c);
            if (c == '\n') break;
        }
        return got;
    }
    void seek(size_t to) {
        pos = to;
        ctrl_z = at_end = false;
    }
};

TEST_F(PcDosFiles, ReadsAgreeWithTheBytesAcrossBufferEdges) {
    // 140,000 bytes of lines, with CR bytes on both sides of and a Ctrl-Z at power-of-two
    // offsets, where a read buffer's edges fall.
    std::string bytes(140000, ' ');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = i % 70 == 69 ? '\n' : char('a' + i % 26);
    for (size_t edge : {4096, 16384, 32768, 98304}) {
        bytes[edge - 1] = '\r';
        bytes[edge] = '\r';
        bytes[edge + 1] = '\n';
    }
    bytes[65536] = 0x1A;
    bytes[131071] = 0x1A;
    write("BIG.ANS", bytes);

    const size_t starts[] = {0,     4095,  4096,  16383, 32767,  32768,  32769,  65535,
                             65536, 65537, 98303, 98304, 131071, 131072, 139999, 140000};
    for (const char* mode : {"r", "rb"}) {
        pc::DosFile* file = dos_.open("BIG.ANS", mode);
        ASSERT_NE(file, nullptr);
        ReadModel model{bytes, mode[1] != 'b'};
        for (size_t start : starts) {
            SCOPED_TRACE(std::string(mode) + " from " + std::to_string(start));
            ASSERT_EQ(dos_.seek(file, long(start), SEEK_SET), 0);
            model.seek(start);
            // Rounds of getc, fread, fgets and a step back, until the end.
            for (int round = 0; !model.at_end; ++round) {
                std::string got;
                for (int c, i = 0; i < 1000 && (c = dos_.getc(file)) >= 0; ++i)
                    got += char(c);
                EXPECT_EQ(got, model.read(1000));
                EXPECT_EQ(dos_.eof(file), model.at_end);

                std::string chunk(70000, '\0');
                chunk.resize(dos_.read(chunk.data(), 1, chunk.size(), file));
                EXPECT_EQ(chunk, model.read(70000));
                EXPECT_EQ(dos_.eof(file), model.at_end);

                char line[300];
                const char* read_line = dos_.gets(line, sizeof line, file);
                const std::string expected = model.gets(sizeof line);
                EXPECT_EQ(read_line ? std::string(line) : std::string(), expected);
                EXPECT_EQ(dos_.eof(file), model.at_end);
                if (model.at_end || round > 8) break;

                // Back over bytes already read: a host offset, counting the CR bytes.
                const size_t back = std::min<size_t>(model.pos, 7);
                ASSERT_EQ(dos_.seek(file, -long(back), SEEK_CUR), 0);
                model.seek(model.pos - back);
            }
            EXPECT_EQ(dos_.eof(file), 1);
            EXPECT_EQ(dos_.getc(file), -1);
        }
        // From the end and from a Ctrl-Z, a relative seek goes on from where reading stopped.
        ASSERT_EQ(dos_.seek(file, -10, SEEK_END), 0);
        model.seek(bytes.size() - 10);
        EXPECT_EQ(std::string(1, char(dos_.getc(file))), model.read(1));
        ASSERT_EQ(dos_.seek(file, 65530, SEEK_SET), 0);
        model.seek(65530);
        std::string got;
        for (int c, i = 0; i < 100 && (c = dos_.getc(file)) >= 0; ++i)
            got += char(c);
        EXPECT_EQ(got, model.read(100));
        ASSERT_EQ(dos_.seek(file, 0, SEEK_CUR), 0);
        model.seek(model.pos);
        EXPECT_EQ(dos_.getc(file), model.getc());  // the byte after the Ctrl-Z in text mode
        EXPECT_EQ(dos_.seek(file, -200000, SEEK_CUR), -1);
        EXPECT_EQ(dos_.getc(file), model.getc());  // a failed seek changed nothing
        EXPECT_EQ(dos_.close(file), 0);
    }
}

TEST_F(PcDosFiles, TheHostFilesEndHoldsUntilASeek) {
    write("GROWS", "ab");
    pc::DosFile* file = dos_.open("GROWS", "rb");
    ASSERT_NE(file, nullptr);
    char two[2];
    EXPECT_EQ(dos_.read(two, 1, 2, file), 2u);
    EXPECT_EQ(dos_.getc(file), -1);
    std::ofstream(root_ / "GROWS", std::ios::binary | std::ios::app) << "cd";
    EXPECT_EQ(dos_.getc(file), -1);  // appended after the end was found: not seen...
    EXPECT_EQ(dos_.eof(file), 1);
    EXPECT_EQ(dos_.seek(file, 0, SEEK_CUR), 0);  // ...until a seek
    EXPECT_EQ(dos_.getc(file), 'c');
    EXPECT_EQ(dos_.close(file), 0);
}

TEST_F(PcDosFiles, PathsMapDrivesSeparatorsCaseAndDotsInsideTheRoot) {
    const fs::path other = root_ / "Sub";
    dos_.set_drive_root('d', other.string() + "/");
    struct Case {
        const char* dos;
        std::string host;
    } cases[] = {
        {"C:\\BBS\\DOOR\\DOOR.SYS", host("BBS/Door/door.sys")},
        {"c:/bbs/door/Door.Sys", host("BBS/Door/door.sys")},
        {"\\bbs\\DOOR\\chain.txt", host("BBS/Door/CHAIN.TXT")},
        {"BBS\\.\\DOOR\\..\\Door\\DOOR.SYS", host("BBS/Door/door.sys")},
        {"C:\\BBS\\DOOR\\NEW.TXT", host("BBS/Door/NEW.TXT")},  // not there: as written
        {"C:\\NOPE\\DOOR.SYS", host("NOPE/DOOR.SYS")},         // below a missing folder
        {"..\\..\\..\\etc\\passwd", host("etc/passwd")},       // never above the root
        {"C:\\BBS\\..\\..\\BBS", host("BBS")},
        {"C:\\", root_.string()},
        {"D:\\X.TXT", (other / "X.TXT").string()},
        {"d:x.txt", (other / "x.txt").string()},
        // An exact spelling wins; otherwise the first match in byte order.
        {"README", host("README")},
        {"readme", host("readme")},
        {"Readme", host("Readme")},
        {"ReadMe", host("README")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos_.to_host_path(c.dos), c.host) << c.dos;
    EXPECT_EQ(read_all("C:\\READme", "r"), "README");
}

// Without an exact, upper-case or lower-case spelling the directory's listing answers, read
// once: a name made or removed after it is found under those three spellings.
TEST_F(PcDosFiles, ACaseInsensitiveMatchIsTheFirstInByteOrderAndFollowsLaterFiles) {
    write("Sub/Chat.Log", "");
    write("Sub/cHAT.lOG", "");
    EXPECT_EQ(dos_.to_host_path("\\SUB\\CHAT.LOG"), host("Sub/Chat.Log"));
    EXPECT_EQ(dos_.to_host_path("\\SUB\\chat.LOG"), host("Sub/Chat.Log"));
    EXPECT_EQ(dos_.to_host_path("\\SUB\\cHAT.lOG"), host("Sub/cHAT.lOG"));  // exact
    write("Sub/chat.log", "");
    EXPECT_EQ(dos_.to_host_path("\\SUB\\CHAT.LOG"), host("Sub/chat.log"));  // lower-case
    fs::remove(root_ / "Sub" / "Chat.Log");
    fs::remove(root_ / "Sub" / "chat.log");
    write("Sub/new.txt", "");
    const struct {
        const char* dos;
        std::string host;
    } cases[] = {
        {"\\SUB\\CHAT.LOG", host("Sub/cHAT.lOG")},  // the listing's first is gone
        {"\\SUB\\NEW.TXT", host("Sub/new.txt")},
        {"\\SUB\\New.Txt", host("Sub/new.txt")},
        {"\\SUB\\GONE.TXT", host("Sub/GONE.TXT")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos_.to_host_path(c.dos), c.host) << c.dos;
}

// The folders on the way to a file are matched once a run; a folder not there yet is looked
// for again, and the file's own name always is.
TEST_F(PcDosFiles, FoldersOnTheWayAreMatchedOnceAndAMissingOneIsLookedForAgain) {
    EXPECT_EQ(dos_.to_host_path("\\NODE\\DOOR.SYS"), host("NODE/DOOR.SYS"));
    fs::create_directories(root_ / "node");
    write("node/door.sys", "");
    EXPECT_EQ(dos_.to_host_path("\\NODE\\DOOR.SYS"), host("node/door.sys"));
    write("node/DOOR.SYS", "");
    EXPECT_EQ(dos_.to_host_path("\\NODE\\DOOR.SYS"), host("node/DOOR.SYS"));
    EXPECT_EQ(read_all("\\bbs\\door\\DOOR.SYS", "r"), "COM1:\n");
    EXPECT_EQ(dos_.to_host_path("\\BBS\\DOOR\\CHAIN.TXT"), host("BBS/Door/CHAIN.TXT"));
}

// An open finds the file the lookup names, links included: a link is followed to what it
// names, and a link that names nothing is still the name's match (its other spellings are
// not tried).
TEST_F(PcDosFiles, OpenAndExistenceFollowTheLookupThroughLinks) {
    fs::create_directories(root_ / "Links");
    write("Links/Target.Txt", "target");
    write("Links/dangling", "not the link");
    write("Links/lower.txt", "lower");
    fs::create_symlink("Target.Txt", root_ / "Links" / "ToFile");
    fs::create_symlink("Missing.Txt", root_ / "Links" / "DANGLING");
    fs::create_symlink("../Sub", root_ / "Links" / "TODIR");
    const struct {
        const char* path;
        std::string host;
        const char* bytes;  // null: does not open
        bool exists;
    } cases[] = {
        {"\\LINKS\\TOFILE", host("Links/ToFile"), "target", true},  // the listing's match
        {"\\LINKS\\ToFile", host("Links/ToFile"), "target", true},  // exact
        {"\\LINKS\\TARGET.TXT", host("Links/Target.Txt"), "target", true},
        {"\\LINKS\\LOWER.TXT", host("Links/lower.txt"), "lower", true},
        {"\\LINKS\\DANGLING", host("Links/DANGLING"), nullptr, false},
        {"\\LINKS\\TODIR", host("Links/TODIR"), nullptr, false},
        {"\\LINKS\\NONE.TXT", host("Links/NONE.TXT"), nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(dos_.to_host_path(c.path), c.host);
        pc::DosFile* file = dos_.open(c.path, "rb");
        EXPECT_EQ(dos_.looked_for(), c.host);
        EXPECT_EQ(dos_.failed_path(), file ? "" : c.host);
        ASSERT_EQ(file != nullptr, c.bytes != nullptr);
        if (file) {
            char bytes[16] = {};
            EXPECT_EQ(dos_.read(bytes, 1, sizeof bytes - 1, file), std::strlen(c.bytes));
            EXPECT_STREQ(bytes, c.bytes);
            EXPECT_EQ(dos_.close(file), 0);
        }
        EXPECT_EQ(dos_.exists(c.path), c.exists);
        EXPECT_EQ(dos_.looked_for(), c.host);
    }
}

TEST_F(PcDosFiles, OpenAndExistenceTests) {
    write("LOCKED", "secret");
    fs::permissions(root_ / "LOCKED", fs::perms::none);
    ASSERT_EQ(::mkfifo(host("PIPE").c_str(), 0600), 0);
    struct Case {
        const char* path;
        const char* mode;
        bool opens;
        bool exists;
    } cases[] = {
        {"\\BBS\\DOOR\\DOOR.SYS", "r", true, true},
        {"\\BBS\\DOOR\\DOOR.SYS", "rb", true, true},
        {"\\BBS\\DOOR\\DOOR.SYS", "w", false, true},  // only reading is offered
        {"\\BBS\\DOOR\\DOOR.SYS", "r+", false, true},
        {"\\BBS\\DOOR\\MISSING.SYS", "r", false, false},
        {"\\BBS\\DOOR", "r", false, false},  // a directory is not a file
        {"\\PIPE", "r", false, true},        // nor a FIFO, which would wait for a writer
        {"", "r", false, false},
    };
    for (const Case& c : cases) {
        pc::DosFile* file = dos_.open(c.path, c.mode);
        EXPECT_EQ(file != nullptr, c.opens) << c.path << " " << c.mode;
        if (file) {
            EXPECT_EQ(dos_.close(file), 0);
        }
        EXPECT_EQ(dos_.exists(c.path), c.exists) << c.path;
    }
    EXPECT_TRUE(dos_.exists("\\LOCKED"));  // existence, not readability
    if (::geteuid() != 0) {                // root reads every file
        EXPECT_EQ(dos_.open("\\LOCKED", "r"), nullptr);
    }
}

// What a failed run names as the path looked for: the last look for a file that found none,
// or the file whose end the last short read or last line came to; a look that finds its file
// clears it.
TEST_F(PcDosFiles, TheFailedPathIsTheLastFileNotFoundOrReadToItsEnd) {
    write("SHORT", "one\ntwo");
    const std::string missing = host("BBS/Door/MISSING.SYS");
    EXPECT_EQ(dos_.failed_path(), "");
    EXPECT_FALSE(dos_.exists("\\BBS\\DOOR\\MISSING.SYS"));
    EXPECT_EQ(dos_.failed_path(), missing);
    EXPECT_TRUE(dos_.exists("\\BBS\\DOOR\\DOOR.SYS"));
    EXPECT_EQ(dos_.failed_path(), "");
    EXPECT_EQ(dos_.open("\\BBS\\DOOR\\MISSING.SYS", "r"), nullptr);
    EXPECT_EQ(dos_.failed_path(), missing);

    pc::DosFile* file = dos_.open("\\SHORT", "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos_.failed_path(), "");
    char line[16];
    ASSERT_NE(dos_.gets(line, sizeof line, file), nullptr);  // "one\n": the end not reached
    EXPECT_EQ(dos_.failed_path(), "");
    ASSERT_NE(dos_.gets(line, sizeof line, file), nullptr);  // "two" ends at the end
    EXPECT_EQ(dos_.failed_path(), host("SHORT"));
    EXPECT_EQ(dos_.close(file), 0);

    file = dos_.open("\\BBS\\DOOR\\DOOR.SYS", "rb");
    ASSERT_NE(file, nullptr);
    char record[100];
    EXPECT_EQ(dos_.read(record, 1, 5, file), 5u);
    EXPECT_EQ(dos_.failed_path(), "");
    EXPECT_EQ(dos_.read(record, 1, sizeof record, file), 2u);  // short of what it asked
    EXPECT_EQ(dos_.failed_path(), host("BBS/Door/door.sys"));
    EXPECT_EQ(dos_.close(file), 0);
}

// A directory search gives the files (not folders) of the pattern's folder whose names match
// its wildcards in any case, in byte order.
TEST_F(PcDosFiles, FindListsMatchingFilesInByteOrder) {
    write("BBS/Door/DORINFO1.DEF", "");
    write("BBS/Door/dorinfoa.def", "");
    write("BBS/Door/DORINFO12.DEF", "");
    fs::create_directories(root_ / "BBS" / "Door" / "DORINFO2.DEF");
    using Names = std::vector<std::string>;
    struct Case {
        const char* pattern;
        Names names;
    } cases[] = {
        {"\\bbs\\door\\DORINFO*.DEF", {"DORINFO1.DEF", "DORINFO12.DEF", "dorinfoa.def"}},
        {"C:\\BBS\\DOOR\\dorinfo?.def", {"DORINFO1.DEF", "dorinfoa.def"}},
        {"\\BBS\\DOOR\\*",
         {"CHAIN.TXT", "DORINFO1.DEF", "DORINFO12.DEF", "door.sys", "dorinfoa.def"}},
        {"\\BBS\\DOOR\\*.SYS", {"door.sys"}},
        {"\\BBS\\DOOR\\CHAIN.TXT", {"CHAIN.TXT"}},
        {"\\BBS\\DOOR\\*A*B*", {}},
        {"\\NONE\\*", {}},
        {"\\README", {"README", "Readme", "readme"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos_.find(c.pattern), c.names) << c.pattern;
}

TEST_F(PcDosFiles, CurrentDriveAndDirectory) {
    char cwd[80];
    EXPECT_EQ(dos_.drive(), 2);
    ASSERT_TRUE(dos_.getcwd(0, cwd, sizeof cwd));
    EXPECT_STREQ(cwd, "C:\\");  // the host process stands outside this drive's root

    struct Case {
        const char* path;
        int result;
        const char* cwd;  // of C: afterwards
    } cases[] = {
        {"bbs\\door", 0, "C:\\BBS\\DOOR"},
        {"..", 0, "C:\\BBS"},
        {"MISSING", -1, "C:\\BBS"},
        {"door\\door.sys", -1, "C:\\BBS"},  // a file is not a directory
        {"C:\\..\\..\\SUB", 0, "C:\\SUB"},
        {"\\", 0, "C:\\"},
        {"c:/BBS/Door", 0, "C:\\BBS\\DOOR"},
        {"", -1, "C:\\BBS\\DOOR"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_.chdir(c.path), c.result) << c.path;
        ASSERT_TRUE(dos_.getcwd(3, cwd, sizeof cwd));
        EXPECT_STREQ(cwd, c.cwd) << c.path;
    }
    // Relative paths and the child's directory follow the current directory.
    EXPECT_EQ(dos_.host_cwd(), host("BBS/Door"));
    EXPECT_EQ(read_all("DOOR.SYS", "r"), "COM1:\n");

    // A drive's directory changes without changing the current drive.
    dos_.set_drive_root('D', host("BBS"));
    EXPECT_EQ(dos_.chdir("D:\\DOOR"), 0);
    EXPECT_EQ(dos_.drive(), 2);
    ASSERT_TRUE(dos_.getcwd(4, cwd, sizeof cwd));
    EXPECT_STREQ(cwd, "D:\\DOOR");
    dos_.set_drive(3);
    ASSERT_TRUE(dos_.getcwd(0, cwd, sizeof cwd));
    EXPECT_STREQ(cwd, "D:\\DOOR");
    EXPECT_EQ(dos_.host_cwd(), host("BBS/Door"));
    dos_.set_drive(26);  // no such drive: nothing changes
    EXPECT_EQ(dos_.drive(), 3);

    EXPECT_FALSE(dos_.getcwd(0, cwd, 7));  // "D:\DOOR" and its NUL need 8
    EXPECT_TRUE(dos_.getcwd(0, cwd, 8));
    EXPECT_FALSE(dos_.getcwd(27, cwd, sizeof cwd));
}

TEST(PcDosDrives, CDriveStartsInTheHostWorkingDirectory) {
    pc::DosFileSystem dos;
    std::string expected = "C:" + fs::current_path().string();
    for (char& c : expected) {
        if (c == '/') c = '\\';
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    char cwd[4096];
    ASSERT_TRUE(dos.getcwd(0, cwd, sizeof cwd));
    EXPECT_EQ(std::string(cwd), expected);
    EXPECT_EQ(dos.host_cwd(), fs::current_path().string());

    // A drive root above the working directory keeps the working directory below it.
    const fs::path here = fs::current_path();
    dos.set_drive_root('C', here.parent_path().string());
    ASSERT_TRUE(dos.getcwd(0, cwd, sizeof cwd));
    std::string leaf = here.filename().string();
    for (char& c : leaf)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    EXPECT_EQ(std::string(cwd), "C:\\" + leaf);
    EXPECT_EQ(dos.host_cwd(), here.string());
}

// A root is made absolute from the working folder, with its dots and repeated or trailing
// separators resolved as written (not through the links on the way).
TEST(PcDosDrives, RootsAreAbsoluteWithTheirDotsResolved) {
    const fs::path here = fs::current_path();
    struct Case {
        const char* root;
        std::string host;
    } cases[] = {
        {"x/../y/./z//", (here / "y/z").string()},
        {"./", here.string()},
        {"..", here.parent_path().string()},
        {"/a//b/../../..", "/"},
        {"/a/./b/", "/a/b"},
        {"/", "/"},
    };
    for (const Case& c : cases) {
        pc::DosFileSystem dos;
        dos.set_drive_root('D', c.root);
        EXPECT_EQ(dos.to_host_path("D:\\"), c.host) << c.root;
    }
}

// The C: drive's directory is where the process stands inside its root, the root reached
// through a link or not; a root that is not there, or does not hold it, starts at "\".
TEST_F(PcDosFiles, TheStartingDirectoryIsFoundThroughALinkedRoot) {
    fs::create_directory_symlink(root_, root_ / "Sub" / "ROOT");
    const fs::path was = fs::current_path();
    fs::current_path(root_ / "BBS" / "Door");
    struct Case {
        std::string root;
        const char* cwd;
    } cases[] = {
        {host("Sub/ROOT"), "C:\\BBS\\DOOR"}, {host("Sub/ROOT/BBS/"), "C:\\DOOR"},
        {host("BBS/Door"), "C:\\"},          {host("Sub"), "C:\\"},
        {host("BBS/Missing"), "C:\\"},       {host("BBS/Do"), "C:\\"},
    };
    for (const Case& c : cases) {
        pc::DosFileSystem dos;
        dos.set_drive_root('C', c.root);
        char cwd[80];
        ASSERT_TRUE(dos.getcwd(0, cwd, sizeof cwd));
        EXPECT_STREQ(cwd, c.cwd) << c.root;
    }
    fs::current_path(was);
}

// A listing's links are what they name: one to a folder is left out, one to a file or to
// nothing is listed.
TEST_F(PcDosFiles, FindFollowsLinksToTellFoldersFromFiles) {
    fs::create_directory_symlink(root_ / "Sub", root_ / "BBS" / "SUBDIR.LNK");
    fs::create_symlink(root_ / "Readme", root_ / "BBS" / "README.LNK");
    fs::create_symlink(root_ / "nowhere", root_ / "BBS" / "BROKEN.LNK");
    EXPECT_EQ(dos_.find("\\BBS\\*.LNK"), (std::vector<std::string>{"BROKEN.LNK", "README.LNK"}));
    EXPECT_EQ(dos_.find("\\BBS\\*"),
              (std::vector<std::string>{"BROKEN.LNK", "README.LNK"}));  // Door/ is a folder
}

TEST_F(PcDosFiles, ServicesReachTheMachinesDrives) {
    pc::Machine machine;
    machine.set_drive_root('C', root_.string());
    machine.run([&] {
        EXPECT_EQ(pc::dos_get_drive(), 2);
        EXPECT_EQ(pc::dos_chdir("c:\\bbs\\door"), 0);
        char cwd[80];
        EXPECT_TRUE(pc::dos_getcwd(0, cwd, sizeof cwd));
        EXPECT_STREQ(cwd, "C:\\BBS\\DOOR");
        EXPECT_TRUE(pc::dos_file_exists("DOOR.SYS"));
        EXPECT_FALSE(pc::dos_file_exists("C:\\BBS"));
        pc::DosFile* file = pc::dos_fopen("DOOR.SYS", "r");
        EXPECT_NE(file, nullptr);
        if (!file) return 1;
        char line[80];
        EXPECT_EQ(pc::dos_fgets(line, sizeof line, file), line);
        EXPECT_STREQ(line, "COM1:\n");
        EXPECT_EQ(pc::dos_fgetc(file), -1);
        EXPECT_EQ(pc::dos_feof(file), 1);
        EXPECT_EQ(pc::dos_fseek(file, 0, SEEK_SET), 0);
        char bytes[8];
        EXPECT_EQ(pc::dos_fread(bytes, 1, sizeof bytes, file), 6u);
        EXPECT_EQ(pc::dos_fclose(file), 0);
        pc::dos_set_drive(3);
        EXPECT_EQ(pc::dos_get_drive(), 3);
        return 0;
    });
}

}  // namespace
