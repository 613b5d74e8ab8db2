/*
 * Checks what an accepted rlogin caller leads to: the drop file made from a template, the call's
 * own folder, the secret file, and the handshake on a real socket. The drop file tests write a
 * template into a temporary Folder, load it with DropTemplate and compare the text for_caller
 * gives for a known caller. The socket tests put a client's bytes or connection on one end and run
 * the host's functions on the other, all in one thread. An accepted call goes through the
 * handshake first, then its caller moves into a codec of an FdLine, which reads whatever the
 * handshake left in the socket.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/lines/line_fd.h"
#include "host/lines/line_rlogin.h"
#include "host/rlogin_caller.h"

namespace {

using host::DropTemplate;

// Line n holds n times 100, so numbered_lines(2) is "100\r\n200\r\n". As every line differs and
// tells its place, a value written to the wrong line shows at once.
std::string numbered_lines(int count, const char* end = "\r\n") {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += std::to_string(i * 100) + end;
    return text;
}

// A temporary directory that is removed with its contents when the object goes. The path depends
// on the process id alone, so two of these alive at once in one process would share a directory,
// and the first to go would delete it for both.
struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zq-rlogin-" + std::to_string(getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
    // Binary mode keeps the line ends exactly as given. The stream is a temporary that closes at
    // the end of its statement, so the file is complete before its path is returned.
    std::string write(const std::string& name, const std::string& text) const {
        const auto file = path / name;
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }
};

// Two words, so that formats with separate first and last names have something to split. The rate
// 19200 can't be confused with a template line, as the longest template in the table, 52 lines,
// ends at 5200.
host::rlogin::Caller jane() {
    return {.name = "Jane Doe", .bbs_tag = "ZQB", .rate = 19200};
}

// The file name matters beyond naming the test: DropTemplate picks the layout by it. Line numbers
// in changed count from 1.
struct TemplateCase {
    const char* file;
    int lines;
    // The lines the caller changes, as "N=text", in order.
    std::vector<std::pair<int, std::string>> changed;
};

class RloginDropFile : public testing::TestWithParam<TemplateCase> {};

// Each kind of drop file gets the caller's name on its name lines and the rate on its rate
// line; every other line stays the template's, with its line ends.
TEST_P(RloginDropFile, TakesTheCallerOnItsOwnLines) {
    const TemplateCase& c = GetParam();
    Folder folder;
    std::string error;
    const auto drop = DropTemplate::load(folder.write(c.file, numbered_lines(c.lines)), error);
    ASSERT_TRUE(drop) << error;
    std::string expected;
    for (int i = 1; i <= c.lines; ++i) {
        std::string line = std::to_string(i * 100);
        for (const auto& [number, text] : c.changed)
            if (number == i) line = text;
        expected += line + "\r\n";
    }
    EXPECT_EQ(drop->for_caller(jane()), expected);
}

// The tag appears only where a format has a line for it, as "[ZQB]Jane Doe". "door.sys" in small
// letters must be recognised as well, and DORINFO1 and DORINFO3 share a layout that splits the
// name over two lines. CALLINFO.BBS changes its name line only, although the caller has a rate.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RloginDropFile,
    testing::Values(
        TemplateCase{"DOOR32.SYS", 11, {{3, "19200"}, {6, "Jane Doe"}, {7, "[ZQB]Jane Doe"}}},
        TemplateCase{"door.sys", 52, {{2, "19200"}, {10, "Jane Doe"}, {36, "[ZQB]Jane Doe"}}},
        TemplateCase{"DORINFO1.DEF", 13, {{5, "19200"}, {7, "Jane"}, {8, "Doe"}}},
        TemplateCase{"DORINFO3.DEF", 12, {{5, "19200"}, {7, "Jane"}, {8, "Doe"}}},
        TemplateCase{"CALLINFO.BBS", 35, {{1, "Jane Doe"}}},
        TemplateCase{"SFDOORS.DAT", 24, {{2, "Jane Doe"}, {5, "19200"}}},
        TemplateCase{"CHAIN.TXT", 21, {{2, "[ZQB]Jane Doe"}, {3, "Jane Doe"}, {20, "19200"}}},
        TemplateCase{"TRIBBS.SYS", 19, {{2, "Jane Doe"}, {13, "19200"}, {19, "[ZQB]Jane Doe"}}}),
    [](const testing::TestParamInfo<TemplateCase>& info) {
        std::string name = info.param.file;
        // GoogleTest allows no dots in a test name, so DOOR32.SYS becomes DOOR32_SYS.
        for (char& ch : name)
            if (ch == '.') ch = '_';
        return name;
    });

TEST(RloginDropFile, RateKeepsTheLinesTailAndNoRateKeepsTheTemplates) {
    Folder folder;
    std::string error;
    std::string text = numbered_lines(12, "\n");
    text.replace(text.find("\n500\n") + 1, 3, "115200 BAUD,N,8,1");
    const auto drop = DropTemplate::load(folder.write("DORINFO1.DEF", text), error);
    ASSERT_TRUE(drop) << error;
    // Only the leading number gives way to the caller's 19200; the text after it on the line
    // stays.
    EXPECT_NE(drop->for_caller(jane()).find("\n19200 BAUD,N,8,1\n600\nJane\nDoe\n"),
              std::string::npos);
    // With the rate left at 0 the template's 115200 stays. A name of one word fills the first-name
    // line and leaves the last-name line empty.
    host::rlogin::Caller bo{.name = "Bo"};
    EXPECT_NE(drop->for_caller(bo).find("\n115200 BAUD,N,8,1\n600\nBo\n\n"), std::string::npos);
}

TEST(RloginDropFile, TemplatesThatCannotServeAreRefused) {
    Folder folder;
    std::string error;
    // One line short: the 36th is where the caller's tagged name goes, as the table above shows.
    EXPECT_FALSE(DropTemplate::load(folder.write("DOOR.SYS", numbered_lines(35)), error));
    EXPECT_NE(error.find("35 lines, where DOOR.SYS has 36"), std::string::npos) << error;
    EXPECT_FALSE(DropTemplate::load(folder.write("PCBOARD.SYS", "x"), error));
    EXPECT_NE(error.find("not a drop file the host can write"), std::string::npos) << error;
    EXPECT_FALSE(DropTemplate::load((folder.path / "none.sys").string(), error));
    // 65537 bytes is one more than 64 KiB. The name is a valid one, so only the size can be the
    // reason.
    EXPECT_FALSE(DropTemplate::load(folder.write("DOOR32.SYS", std::string(65537, 'x')), error));
    EXPECT_NE(error.find("longer than a drop file"), std::string::npos) << error;
}

// A template is read whole, past any one read's worth, and its last line needs no line end.
TEST(RloginDropFile, ALongTemplateAndAnUnendedLastLineAreRead) {
    Folder folder;
    std::string error;
    const std::string wide(5000, 'w');
    // One wide line, 34 numbered ones and the unended "3600" make the 36 lines DOOR.SYS needs, so
    // the template is refused if its last line isn't counted.
    const auto drop = DropTemplate::load(
        folder.write("DOOR.SYS", wide + "\n" + numbered_lines(34, "\n") + "3600"), error);
    ASSERT_TRUE(drop) << error;
    const std::string text = drop->for_caller(jane());
    EXPECT_EQ(text.substr(0, wide.size() + 1), wide + "\n");
    // The 15 characters are the 13 of "[ZQB]Jane Doe" and a line feed on each side. The last line
    // gets a line end that the template lacked, and it is the template's plain line feed, not a
    // carriage return and line feed.
    EXPECT_EQ(text.substr(text.size() - 15), "\n[ZQB]Jane Doe\n");
}

TEST(RloginDropFile, TheBuiltInGuestIsADoor32SysOfASocket) {
    std::string error;
    // An empty path chooses the built-in template instead of reading a file.
    const auto drop = DropTemplate::load("", error);
    ASSERT_TRUE(drop) << error;
    EXPECT_EQ(drop->file_name(), "DOOR32.SYS");
    // This caller has neither rate nor tag, so the template's 38400 stays and both name lines hold
    // the bare "Bo".
    EXPECT_EQ(
        drop->for_caller({.name = "Bo"}),
        "2\r\n0\r\n38400\r\nZelquin rlogin server\r\n0\r\nBo\r\nBo\r\n10\r\n60\r\n1\r\n1\r\n");
}

// Writes a call's drop folder for Bo, runs `inside` on its path while it lives, and gives
// the path once it has gone.
std::string call_folder(const std::function<void(const std::string&)>& inside) {
    std::string error;
    const auto drop = DropTemplate::load("", error);
    EXPECT_TRUE(drop) << error;
    // The EXPECT above doesn't stop the function, and ASSERT can't be used in one that returns a
    // value, so this return keeps a failed load from being dereferenced below.
    if (!drop) return "";
    host::CallDropFolder folder;
    EXPECT_TRUE(folder.write(*drop, {.name = "Bo"}, error)) << error;
    // A copy, because it is returned after the folder object has been destroyed, and callers use
    // it to check that the directory is gone.
    const std::string path = folder.path();
    inside(path);
    return path;
}

TEST(RloginDropFile, TheCallsFolderIsPrivateAndGoesWithIt) {
    // The modes must be checked inside the callback, while the folder still exists. An ASSERT that
    // fails there leaves only the callback, so the check after it still runs.
    const std::string path = call_folder([](const std::string& path) {
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The mask drops the file type bits. 0700 lets the owner alone list or enter the folder,
        // and 0600 lets the owner alone read or write the drop file.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(stat((path + "/DOOR32.SYS").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    });
    EXPECT_FALSE(std::filesystem::exists(path));
}

// What the door made in its drop folder goes with it; a link in it goes, not what it names.
TEST(RloginDropFile, TheCallsFolderGoesWithWhatTheDoorPutInIt) {
    Folder outside;
    const std::string kept = outside.write("kept", "x");
    const std::string path = call_folder([&](const std::string& path) {
        std::filesystem::create_directories(path + "/SUB/DEEPER");
        std::ofstream(path + "/SUB/DEEPER/NOTE.TXT") << "note";
        std::filesystem::create_symlink(kept, path + "/SUB/LINK");
        // A link to a whole directory is the harder case: a removal that went through it would
        // delete the "kept" file outside the call's folder.
        std::filesystem::create_directory_symlink(outside.path, path + "/OUT");
    });
    // symlink_status looks at the path itself without following a link, so even a dangling link
    // left there would count as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST(RloginSecretFile, IsItsFirstLine) {
    Folder folder;
    std::string error;
    // The line end is removed whole, carriage return included, and later lines are ignored.
    EXPECT_EQ(host::read_secret_file(folder.write("s", "s3cret\r\nmore\n"), error), "s3cret");
    EXPECT_EQ(host::read_secret_file(folder.write("u", "unended"), error), "unended");
    // A first line of 5000 bytes must come back complete, without running on into the second.
    const std::string wide(5000, 'k');
    EXPECT_EQ(host::read_secret_file(folder.write("w", wide + "\n" + wide), error), wide);
    std::filesystem::create_directory(folder.path / "folder");
    // Each entry pairs a path with the end of the message it must cause. A file with an empty
    // first line and a file with nothing in it get different reasons, and the last two reasons are
    // the system's own error texts.
    struct Refused {
        std::string path;
        const char* why;
    } refused[] = {
        {folder.write("e", "\nx\n"), "its first line is empty"},
        {folder.write("z", ""), "empty"},
        {(folder.path / "folder").string(), "Is a directory"},
        {(folder.path / "none").string(), "No such file or directory"},
    };
    // The same error string serves every call, so each failure has to replace the earlier text,
    // not add to it.
    for (const Refused& r : refused) {
        EXPECT_FALSE(host::read_secret_file(r.path, error)) << r.path;
        EXPECT_EQ(error, "--rlogin-secret=" + r.path + ": " + r.why);
    }
}

// The line reads the handshake on the socket and answers it: the caller's first bytes, sent
// with the handshake, reach the door; a refused or slow client gets one line and the close.
struct RloginPair {
    // The host works on fds[0] and the client's part is played through fds[1]. A value of -1 means
    // there is nothing to close, which is how a test marks an end it has given away.
    int fds[2] = {-1, -1};
    RloginPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~RloginPair() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    // Nothing is reading yet, as the host's side runs later in the same thread, so the bytes have
    // to fit in the socket's buffer.
    void send(const std::string& bytes) const {
        ASSERT_EQ(::send(fds[1], bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
    // Collects what has already been sent and stops when nothing is waiting, so it must be called
    // after the host's function has returned.
    std::string answer() const {
        std::string got;
        char buffer[256];
        ssize_t n;
        while ((n = recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            got.append(buffer, size_t(n));
        return got;
    }
};

TEST(RloginLine, AnAcceptedCallerIsAnsweredWithNulAndTheStreamFollows) {
    RloginPair pair;
    const std::string nul(1, '\0');
    // After the closing NUL come "hi", a window-size message of twelve bytes (two 0xff, "ss" and
    // eight of payload) and "!".
    pair.send(nul + "[ZQB]Jane" + nul + "pw" + nul + "ansi/9600" + nul + "hi\xff\xffss12345678!");
    const host::RloginSettings settings{.secret = "pw"};
    std::string error;
    auto caller = host::answer_rlogin_handshake(pair.fds[0], settings, error);
    ASSERT_TRUE(caller) << error;
    EXPECT_EQ(pair.answer(), nul);
    EXPECT_EQ(caller->name, "Jane");
    EXPECT_EQ(caller->rate, 9600);
    // The peer of a Unix socket pair has no network address to name, so the caller is said to come
    // from "local".
    EXPECT_EQ(caller->from, "local");
    // The caller's bytes after the handshake stayed for the line, whose stage takes the
    // window-size message out.
    host::Codecs codecs;
    // The caller is moved into the codec, so from here on it has to be read through the line's
    // codecs, as the bbs_tag check below does.
    codecs.push_back(std::make_unique<host::RloginCodec>(std::move(*caller)));
    host::FdLine line({.in_fd = pair.fds[0], .out_fd = pair.fds[0], .owns_fds = true},
                      std::move(codecs));
    pair.fds[0] = -1;  // the line's now
    ASSERT_TRUE(line.codecs().find<host::RloginCodec>());
    EXPECT_EQ(line.codecs().find<host::RloginCodec>()->caller().bbs_tag, "ZQB");
    // The pump brings the socket's bytes into the line; receive then hands them out one at a time
    // until there are none.
    line.pump();
    std::string got;
    uint8_t byte;
    while (line.receive(byte))
        got.push_back(char(byte));
    EXPECT_EQ(got, "hi!");
}

// The first case is a complete handshake of 17 bytes with the wrong secret. The second stops after
// three bytes with the connection still open, so only the time limit can end it.
TEST(RloginLine, ARefusedOrSlowClientGetsOneLineAndTheClose) {
    const struct {
        std::string sent;
        const char* reason;
    } cases[] = {
        {std::string("\0jane\0wrong\0ansi\0", 17), "the server user name is not the secret"},
        {std::string("\0ja", 3), "the handshake took too long"},
    };
    for (const auto& c : cases) {
        RloginPair pair;
        pair.send(c.sent);
        // The short limit keeps the second case quick; the first is refused on its content.
        const host::RloginSettings settings{.secret = "pw",
                                            .time_allowed = std::chrono::milliseconds(200)};
        std::string error;
        EXPECT_FALSE(host::answer_rlogin_handshake(pair.fds[0], settings, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(pair.answer(), "\x01zelquin: rlogin refused: " + std::string(c.reason) + "\r\n");
        char byte;
        // This read may block, so a result of 0 shows that the stream has really ended. Had the
        // host left its side open, the test would wait here.
        EXPECT_EQ(recv(pair.fds[1], &byte, 1, 0), 0);  // closed for the client
    }
}

// The client's address as the log names it. A socket unit's ListenStream=PORT listens on
// IPv6 and IPv4 at once, where an IPv4 client comes as ::ffff:a.b.c.d: it is named as the
// IPv4 address it is, the one IPAddressAllow= lists.
TEST(RloginLine, TheClientsAddressIsNamedAsItsFamilyWritesIt) {
    // The middle case is an IPv4 client on an IPv6 listener, which must be named without the
    // ::ffff: prefix. Only real IPv6 addresses get brackets, to keep their colons apart from the
    // port's.
    const struct {
        int family;
        const char* connect_to;
        const char* named;
    } cases[] = {
        {AF_INET, "127.0.0.1", "127.0.0.1:"},
        {AF_INET6, "127.0.0.1", "127.0.0.1:"},  // a dual-stack listener
        {AF_INET6, "::1", "[::1]:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.connect_to) + (c.family == AF_INET6 ? " to [::]" : ""));
        const int listener = socket(c.family, SOCK_STREAM, 0);
        // The skip ends the whole test, not just this round. The plain IPv4 case comes first in
        // the table, so it has run by then.
        if (listener < 0) GTEST_SKIP() << "no IPv6 here";
        sockaddr_storage address{};
        socklen_t length;
        if (c.family == AF_INET6) {
            // Turned off so that the IPv6 listener accepts IPv4 clients too, whatever the system's
            // default. It has to be set before bind.
            const int off = 0;
            setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
            in6.sin6_family = AF_INET6;
            in6.sin6_addr = in6addr_any;
            length = sizeof in6;
        } else {
            auto& in4 = reinterpret_cast<sockaddr_in&>(address);
            in4.sin_family = AF_INET;
            in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof in4;
        }
        // The port was left at 0, so the system picks a free one, and getsockname below finds out
        // which.
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        // The port sits at the same place in the IPv4 and IPv6 address structures, so reading it
        // through sockaddr_in serves both.
        const uint16_t port = ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
        // A colon marks an IPv6 address. The client's family follows the address it dials, not the
        // listener's family, which is what makes the middle case an IPv4 connection.
        const bool v6 = std::string(c.connect_to).find(':') != std::string::npos;
        const int client = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        sockaddr_storage to{};
        if (v6) {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(to);
            in6.sin6_family = AF_INET6;
            in6.sin6_port = htons(port);
            inet_pton(AF_INET6, c.connect_to, &in6.sin6_addr);
        } else {
            auto& in4 = reinterpret_cast<sockaddr_in&>(to);
            in4.sin_family = AF_INET;
            in4.sin_port = htons(port);
            inet_pton(AF_INET, c.connect_to, &in4.sin_addr);
        }
        if (connect(client, reinterpret_cast<sockaddr*>(&to),
                    v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in)) != 0) {
            close(client);
            close(listener);
            GTEST_SKIP() << "cannot reach " << c.connect_to;
        }
        // The connect above could finish before this call because the system completes connections
        // into the listen queue, so one thread is enough.
        const int accepted = accept(listener, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        sockaddr_storage from{};
        socklen_t from_length = sizeof from;
        // The client's own port is chosen by the system at connect, so it is asked for here; it is
        // the port the listener's side sees as its peer's.
        getsockname(client, reinterpret_cast<sockaddr*>(&from), &from_length);
        const uint16_t client_port = ntohs(reinterpret_cast<sockaddr_in&>(from).sin_port);
        EXPECT_EQ(host::peer_address(accepted), c.named + std::to_string(client_port));
        for (const int fd : {accepted, client, listener})
            close(fd);
    }
}

}  // namespace
