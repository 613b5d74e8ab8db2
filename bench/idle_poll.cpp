// What a program costs that polls the keyboard status with nothing arriving: the machine on
// the real clock, with a minimal host that waits in poll() on a descriptor that never becomes
// readable. Prints the CPU time used as a share of the wall-clock time.
//
//   idle_poll [SECONDS]     (default 10)
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

class PollHost : public pc::Host {
  public:
    PollHost() {
        if (pipe(fds_) != 0) std::abort();
    }
    ~PollHost() override {
        close(fds_[0]);
        close(fds_[1]);
    }
    void service(pc::Machine&) override { ++services; }
    void wait(pc::Machine&, std::chrono::steady_clock::time_point deadline) override {
        ++waits;
        const auto left = deadline - std::chrono::steady_clock::now();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec timeout{0, 0};
        if (ns > 0) timeout = {time_t(ns / 1000000000), long(ns % 1000000000)};
        pollfd fd{fds_[0], POLLIN, 0};
        ppoll(&fd, 1, &timeout, nullptr);
    }
    int run_command_interpreter(pc::Machine&) override { return -1; }
    void write_stdout(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
    bool read_stdin_line(std::string&) override { return false; }

    long services = 0;
    long waits = 0;

  private:
    int fds_[2];
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    pc::MachineOptions options;
    options.real_clock = true;
    pc::Machine machine(options);
    PollHost host;
    machine.set_host(&host);

    long polls = 0;
    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    machine.run([&] {
        while (std::chrono::steady_clock::now() < end) {
            if (pc::bios_key_ready()) pc::bios_read_key();
            ++polls;
        }
        return 0;
    });
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu_before;
    std::printf("polls %ld, host waits %ld, host services %ld\n", polls, host.waits, host.services);
    std::printf("wall %.3f s, cpu %.4f s, cpu share %.3f%% of one CPU\n", wall, cpu,
                100.0 * cpu / wall);
    return 0;
}
