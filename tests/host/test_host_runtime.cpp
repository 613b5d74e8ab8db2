#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_runtime.h"
#include "host/signals.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

int exit_routine_runs = 0;

// A machine on the virtual clock with the host runtime (no terminal console) and the host's
// signal handlers.
class HostRuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exit_routine_runs = 0;
        host::take_pending_signal();
        host::install_signal_handlers();
        machine.set_host(&runtime);
    }
    void TearDown() override {
        machine.set_host(nullptr);
        host::reset_signal_handlers();
    }
    pc::Machine machine;
    host::HostRuntime runtime{nullptr};
};

[[noreturn]] void poll_keys_for_ever() {
    for (;;)
        pc::bios_key_ready();
}

TEST_F(HostRuntimeTest, EndingSignalsEndTheProgramThroughItsExitRoutines) {
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        host::install_signal_handlers();  // each its own door's first signal
        exit_routine_runs = 0;
        static int sent;
        sent = signo;
        int status = machine.run([] {
            pc::dos_atexit([] { ++exit_routine_runs; });
            raise(sent);
            poll_keys_for_ever();
            return 0;
        });
        EXPECT_EQ(status, 128 + signo);
        EXPECT_EQ(exit_routine_runs, 1);
    }
}

TEST_F(HostRuntimeTest, HangUpWithLinesDropsCarrierFirstAndAFurtherSignalEnds) {
    // After the hang-up was taken: its other half (SIGTERM after SIGHUP) is the same hang-up,
    // and the busy door ends as on lost carrier; any further signal ends it at once.
    struct Case {
        std::vector<int> after;  // the signals once the hang-up was taken
        int status;
    } cases[] = {
        {{SIGTERM}, 0},
        {{SIGINT}, 128 + SIGINT},
        {{SIGTERM, SIGHUP}, 128 + SIGHUP},
    };
    static int hang_ups;
    static const std::vector<int>* after;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        host::install_signal_handlers();
        hang_ups = 0;
        after = &c.after;
        host::HostRuntime fresh{nullptr};
        machine.set_host(&fresh);
        fresh.set_hang_up_handler([] { ++hang_ups; });
        const int status = machine.run([] {
            raise(SIGHUP);
            while (hang_ups == 0)
                pc::bios_key_ready();  // the door sees its carrier gone
            for (int signo : *after) {
                raise(signo);
                pc::bios_key_ready();
            }
            poll_keys_for_ever();
            return 0;
        });
        machine.set_host(&runtime);
        EXPECT_EQ(hang_ups, 1);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(HostRuntimeTest, ASignalsExitRoutinesHeldByTheCallerHaveTheLineDroppedAfterTheGrace) {
    // SIGINT while the caller holds the output: the exit routine waits for a carrier that
    // the runtime takes away once the grace is over (bounded here, so that a fault fails).
    static int hang_ups;
    static bool released;
    hang_ups = 0;
    released = false;
    runtime.set_hang_up_handler([] { ++hang_ups; });
    const int status = machine.run([] {
        pc::dos_atexit([] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (hang_ups == 0 && std::chrono::steady_clock::now() < until)
                pc::bios_key_ready();
            released = hang_ups != 0;
        });
        raise(SIGINT);
        poll_keys_for_ever();
        return 0;
    });
    EXPECT_EQ(status, 128 + SIGINT);
    EXPECT_TRUE(released);
    EXPECT_EQ(hang_ups, 1);
}

TEST_F(HostRuntimeTest, HangUpEndsADoorStillBusyAfterItsGraceAsOnLostCarrier) {
    // A door busy with output into the dead line never reaches a key wait by itself.
    runtime.set_hang_up_handler([] {});
    int status = machine.run([] {
        pc::dos_atexit([] { ++exit_routine_runs; });
        raise(SIGHUP);
        poll_keys_for_ever();
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(exit_routine_runs, 1);
}

TEST_F(HostRuntimeTest, ASignalWhileTheExitRoutinesRunLetsThemFinish) {
    static bool finished;
    finished = false;
    int status = machine.run([] {
        pc::dos_atexit([] {
            ++exit_routine_runs;
            raise(SIGTERM);
            for (int i = 0; i < 10000; ++i)
                pc::bios_key_ready();
            finished = true;
        });
        return 3;
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(exit_routine_runs, 1);
    EXPECT_TRUE(finished);
    host::take_pending_signal();
}

TEST_F(HostRuntimeTest, TheHangUpGraceDoesNotCutShortExitRoutinesAlreadyRunning) {
    static bool finished;
    finished = false;
    runtime.set_hang_up_handler([] {});
    int status = machine.run([] {
        pc::dos_atexit([] {
            ++exit_routine_runs;
            const auto until = std::chrono::steady_clock::now() + host::HostRuntime::kHangUpGrace +
                               std::chrono::milliseconds(100);
            while (std::chrono::steady_clock::now() < until)
                pc::bios_key_ready();
            finished = true;
        });
        raise(SIGHUP);
        pc::bios_key_ready();  // the hang-up is taken; the door ends by itself
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(exit_routine_runs, 1);
    EXPECT_TRUE(finished);
}

// A pipe the idle wait watches, read by pump.
class PipeWaitable : public host::Waitable {
  public:
    PipeWaitable() { EXPECT_EQ(pipe(fds_), 0); }
    ~PipeWaitable() override {
        close(fds_[0]);
        close(fds_[1]);
    }
    void add_poll_fds(std::vector<pollfd>& fds) override { fds.push_back({fds_[0], POLLIN, 0}); }
    void pump() override {
        pollfd p{fds_[0], POLLIN, 0};
        char c;
        if (poll(&p, 1, 0) == 1 && read(fds_[0], &c, 1) == 1) received += c;
    }
    void send(char c) { EXPECT_EQ(write(fds_[1], &c, 1), 1); }
    std::string received;

  private:
    int fds_[2];
};

TEST_F(HostRuntimeTest, WaitWakesForALineAndPumpsIt) {
    PipeWaitable line;
    runtime.add_waitable(&line);
    line.send('x');
    // A deadline far away: the wait ends because the line became readable.
    runtime.wait(machine, std::chrono::steady_clock::now() + std::chrono::hours(1));
    EXPECT_EQ(line.received, "x");
    line.send('y');
    runtime.service(machine);
    EXPECT_EQ(line.received, "xy");
}

TEST_F(HostRuntimeTest, StandardInputTakenByALineIsEmpty) {
    runtime.set_stdin_taken(true);
    std::string line = "left over";
    EXPECT_FALSE(runtime.read_stdin_line(line));
    EXPECT_EQ(line, "");
}

TEST_F(HostRuntimeTest, WithoutTheTerminalConsoleNoShellRunsAndTheWatcherIsTold) {
    struct Watcher : host::ScreenView {
        void present(const host::ScreenSnapshot&, bool) override {}
        void notice(std::string_view text) override { notices += std::string(text) + "\n"; }
        std::string notices;
    } watcher;
    runtime.add_screen_view(&watcher);
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zq-no-shell-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path shell = dir / "shell.sh", ran = dir / "ran";
    std::ofstream(shell) << "#!/bin/sh\ntouch " << ran.string() << "\n";
    fs::permissions(shell, fs::perms::owner_all);
    const char* saved = std::getenv("SHELL");
    const std::string saved_shell = saved ? saved : "";
    setenv("SHELL", shell.c_str(), 1);

    EXPECT_FALSE(runtime.shell_allowed(machine));
    EXPECT_NE(watcher.notices.find("no shell here"), std::string::npos) << watcher.notices;
    EXPECT_EQ(runtime.run_command_interpreter(machine), -1);
    EXPECT_FALSE(fs::exists(ran));

    if (saved)
        setenv("SHELL", saved_shell.c_str(), 1);
    else
        unsetenv("SHELL");
    fs::remove_all(dir);
}

TEST(RunShell, RunsTheShellInTheDirectoryAndReturnsItsStatus) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("zq-shell-" + std::to_string(getpid()));
    fs::create_directories(dir / "BBS");
    fs::path script = dir / "shell.sh";
    std::ofstream(script) << "#!/bin/sh\npwd > " << (dir / "where").string() << "\nexit 7\n";
    fs::permissions(script, fs::perms::owner_all);

    const char* saved = std::getenv("SHELL");
    std::string saved_shell = saved ? saved : "";
    setenv("SHELL", script.c_str(), 1);
    EXPECT_EQ(host::run_shell((dir / "BBS").string()), 7);
    std::string where;
    std::getline(std::ifstream(dir / "where"), where);
    EXPECT_EQ(fs::path(where), fs::canonical(dir / "BBS"));

    // A folder that is gone: the shell still starts, where the door is, and the sysop is told.
    std::FILE* told = std::tmpfile();
    const int saved_stderr = dup(2);
    dup2(fileno(told), 2);
    EXPECT_EQ(host::run_shell((dir / "GONE").string()), 7);
    dup2(saved_stderr, 2);
    close(saved_stderr);
    std::getline(std::ifstream(dir / "where"), where);
    EXPECT_EQ(fs::path(where), fs::current_path());
    std::rewind(told);
    char message[512] = "";
    EXPECT_NE(std::fgets(message, sizeof message, told), nullptr);
    EXPECT_NE(std::string(message).find("cannot change to " + (dir / "GONE").string()),
              std::string::npos)
        << message;
    std::fclose(told);

    setenv("SHELL", (dir / "no-such-shell").c_str(), 1);
    EXPECT_EQ(host::run_shell(dir.string()), -1);
    if (saved)
        setenv("SHELL", saved_shell.c_str(), 1);
    else
        unsetenv("SHELL");
    fs::remove_all(dir);
}

}  // namespace
