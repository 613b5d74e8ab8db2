// The monitor socket of a door and its frames: frames split anywhere, the screen sent to a
// watcher when it attaches and when it changes, its keys pushed as local keys, a second
// watcher and another user's refused, a watcher that leaves making room for the next, and
// the socket's path made 0600, reused only when stale, and removed at the end.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/host_runtime.h"
#include "host/monitor/monitor.h"
#include "host/monitor/monitor_protocol.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

namespace mon = host::monitor;

TEST(MonitorProtocol, FramesSplitAnywhereComeOutWhole) {
    mon::Snapshot snapshot;
    snapshot.mode = 7;
    snapshot.row = 24;
    snapshot.col = 79;
    snapshot.cursor_start = 0x20;
    snapshot.cells.assign(mon::kScreenBytes, 'x');
    std::string bytes;
    mon::append_screen(bytes, snapshot);
    mon::append_key(bytes, 0x4400);
    mon::append_frame(bytes, mon::kBell, {});
    mon::FrameReader reader;
    std::vector<mon::Frame> frames;
    for (char c : bytes) {  // one byte at a time
        const uint8_t byte = uint8_t(c);
        ASSERT_TRUE(reader.feed(std::span(&byte, 1)));
        while (auto frame = reader.next())
            frames.push_back(*frame);
    }
    ASSERT_EQ(frames.size(), 3u);
    auto screen = mon::parse_screen(frames[0].payload);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->mode, 7);
    EXPECT_EQ(screen->row, 24);
    EXPECT_EQ(screen->col, 79);
    EXPECT_EQ(screen->cursor_start, 0x20);
    EXPECT_EQ(screen->cells, snapshot.cells);
    EXPECT_EQ(mon::parse_key(frames[1].payload), 0x4400);
    EXPECT_EQ(frames[2].type, mon::kBell);
    EXPECT_FALSE(mon::parse_key("abc"));
    EXPECT_FALSE(mon::parse_screen("short"));
}

TEST(MonitorProtocol, AnOversizedFrameBreaksTheReader) {
    mon::FrameReader reader;
    const uint8_t header[] = {'K', 0xFF, 0xFF};
    EXPECT_FALSE(reader.feed(header));
    EXPECT_FALSE(reader.next());
}

// A watcher's end of the socket, reading frames with a time-out.
class Watcher {
  public:
    explicit Watcher(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Watcher() { close(); }
    bool connected() const { return connected_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void send_key(uint16_t key) {
        std::string bytes;
        mon::append_key(bytes, key);
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
    // The next frame, pumping the server while waiting; nothing at the end of the
    // connection or after a second without one.
    std::optional<mon::Frame> next(host::MonitorServer& server) {
        for (int i = 0; i < 100; ++i) {
            if (auto frame = reader_.next()) return frame;
            server.pump();
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            uint8_t buffer[8192];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return std::nullopt;
            reader_.feed(std::span(buffer, size_t(n)));
        }
        return std::nullopt;
    }
    bool closed_by_door(host::MonitorServer& server) {
        for (int i = 0; i < 100; ++i) {
            server.pump();
            uint8_t byte;
            const ssize_t n = recv(fd_, &byte, 1, MSG_DONTWAIT);
            if (n == 0) return true;
            usleep(10000);
        }
        return false;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    mon::FrameReader reader_;
};

class MonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zelquin-monitor-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/door.sock";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_, path_;
};

void write_row(pc::Machine& machine, const char* text) {
    for (size_t i = 0; text[i]; ++i)
        pc::pokeb(0xB800, uint16_t(i * 2), uint8_t(text[i]));
    machine.screen_changed();
}

TEST_F(MonitorTest, AWatcherSeesTheScreenAndTypesLocalKeys) {
    pc::Machine machine;
    host::MonitorServer server;
    std::string error;
    ASSERT_TRUE(server.listen(path_, error)) << error;
    host::MachineKeys keys(machine);
    server.set_key_sink(&keys);
    server.set_screen([&machine] { return host::HostRuntime::snapshot_of(machine); });
    struct stat info {};
    ASSERT_EQ(lstat(path_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    write_row(machine, "Before");
    Watcher watcher(path_);
    ASSERT_TRUE(watcher.connected());
    auto first = watcher.next(server);  // sent as it attaches
    ASSERT_TRUE(first && first->type == mon::kScreen);
    auto screen = mon::parse_screen(first->payload);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->cells.substr(0, 12), std::string("B\x07"
                                                       "e\x07"
                                                       "f\x07"
                                                       "o\x07"
                                                       "r\x07"
                                                       "e\x07",
                                                       12));
    EXPECT_TRUE(server.watched());

    server.present(host::HostRuntime::snapshot_of(machine), true);  // unchanged: nothing
    write_row(machine, "After!");
    server.present(host::HostRuntime::snapshot_of(machine), true);
    auto second = watcher.next(server);
    ASSERT_TRUE(second && second->type == mon::kScreen);
    EXPECT_EQ(mon::parse_screen(second->payload)->cells[0], 'A');

    server.bell();
    auto bell = watcher.next(server);
    ASSERT_TRUE(bell);
    EXPECT_EQ(bell->type, mon::kBell);

    server.notice("no shell here");
    auto notice = watcher.next(server);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->type, mon::kNotice);
    EXPECT_EQ(notice->payload, "no shell here");

    watcher.send_key(0x4400);  // F10
    for (int i = 0; i < 100 && machine.keys_waiting() == 0; ++i) {
        server.pump();
        usleep(5000);
    }
    uint16_t key = 0;
    ASSERT_TRUE(pc::bios_key_ready(&key));
    EXPECT_EQ(key, 0x4400);
}

TEST_F(MonitorTest, OneWatcherAtATime) {
    pc::Machine machine;
    host::MonitorServer server;
    std::string error;
    ASSERT_TRUE(server.listen(path_, error)) << error;
    host::MachineKeys keys(machine);
    server.set_key_sink(&keys);
    server.set_screen([&machine] { return host::HostRuntime::snapshot_of(machine); });
    Watcher first(path_);
    ASSERT_TRUE(first.next(server));

    Watcher second(path_);
    auto refusal = second.next(server);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->type, mon::kRefused);
    EXPECT_EQ(refusal->payload, "another watcher is attached to this door");
    EXPECT_TRUE(second.closed_by_door(server));

    // The first one leaves without a word: the next one is welcome.
    first.close();
    for (int i = 0; i < 100 && server.watched(); ++i) {
        server.pump();
        usleep(5000);
    }
    EXPECT_FALSE(server.watched());
    Watcher third(path_);
    auto screen = third.next(server);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->type, mon::kScreen);
}

TEST_F(MonitorTest, APeerWithAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the door as another user";
    // The door runs as nobody in a child; root (who may connect to anything) is refused.
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        ::close(ready[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        pc::Machine machine;
        host::MonitorServer server;
        std::string error;
        if (!server.listen(path_, error)) _exit(4);
        if (write(ready[1], "x", 1) != 1) _exit(5);
        for (int i = 0; i < 300; ++i) {
            server.pump();
            usleep(10000);
        }
        _exit(0);
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    host::MonitorServer idle;  // pumps nothing; the child serves
    Watcher root(path_);
    ASSERT_TRUE(root.connected());
    auto refusal = root.next(idle);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->type, mon::kRefused);
    EXPECT_EQ(refusal->payload, "only the user running the door may watch it");
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
}

TEST_F(MonitorTest, ThePathIsReusedOnlyWhenStaleAndRemovedAtTheEnd) {
    std::string error;
    {
        host::MonitorServer live;
        ASSERT_TRUE(live.listen(path_, error)) << error;
        host::MonitorServer second;
        EXPECT_FALSE(second.listen(path_, error));
        EXPECT_NE(error.find("another door is listening"), std::string::npos) << error;
    }
    EXPECT_FALSE(std::filesystem::exists(path_));

    // A socket left behind by a door that died.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);
    host::MonitorServer replacing;
    EXPECT_TRUE(replacing.listen(path_, error)) << error;
    replacing.close_all();

    const std::string file = dir_ + "/notes.txt";
    std::ofstream(file) << "keep me";
    host::MonitorServer refused;
    EXPECT_FALSE(refused.listen(file, error));
    EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
    std::ifstream in(file);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");
}

}  // namespace
