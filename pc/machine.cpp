// The machine: its devices wired together, the interrupt delivery at call boundaries, idling,
// the virtual clock's control, the program's run and exit, and the control side for tests.
#include "pc/machine.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "pc/host.h"
#include "pc/keys.h"
#include "pc/machine_state.h"
#include "pc/serial_line.h"

namespace pc {

namespace {

// The machines alive, most recent last: pc.h calls reach the last, whose core is kept in
// MachineCore::current_ because every platform call asks for it.
std::vector<Machine*>& machines() {
    static std::vector<Machine*> list;
    return list;
}

struct ComPort {
    uint16_t base;
    int irq;
};
constexpr std::array<ComPort, 4> kComPorts = {{{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};
// The port calls take a UART's register from a port's low three bits.
static_assert([] {
    for (const ComPort& port : kComPorts)
        if (port.base % 8 != 0) return false;
    return true;
}());

// The host is serviced at most this often while the program runs busily, and this soon when
// bytes wait in a line's transmit queue (the line writes them at the service).
constexpr auto kServiceInterval = std::chrono::milliseconds(2);
constexpr auto kOutputDelay = std::chrono::microseconds(250);

// Sets a flag for the scope's life.
struct FlagScope {
    bool& flag;
    explicit FlagScope(bool& f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

}  // namespace

// ---- State ----------------------------------------------------------------------------------

Machine::State::State(Machine& machine, const MachineOptions& opts)
    : self(machine),
      options(opts),
      clock(opts.real_clock, opts.virtual_start, opts.virtual_limit),
      video(memory.span(), opts.adapter, screen_generation) {
    log_ports = opts.log_ports;
    update_attention();
    bus.claim(0x20, 0x21, &master);
    bus.claim(0xA0, 0xA1, &slave);
    master.set_output([this](bool level) {
        cpu_request = level;
        unhandled = false;
        update_attention();
    });
    slave.set_output([this](bool level) { master.set_irq(2, level); });
    for (size_t i = 0; i < uarts.size(); ++i) {
        uarts[i] = std::make_unique<Uart16550>(kComPorts[i].base);
        bus.claim(kComPorts[i].base, uint16_t(kComPorts[i].base + 7), uarts[i].get());
        uarts[i]->wire({
            .context = this,
            .irq = [](void* s, bool) { static_cast<State*>(s)->update_irq_lines(); },
            .now = [](void* s) { return static_cast<State*>(s)->clock.now(); },
            .polls = &polls,
            .ask_host_service = [](void* s) { static_cast<State*>(s)->ask_host_service(); },
        });
    }
    if (opts.adapter == Adapter::cga) {
        bus.claim(VideoAdapter::kModeControlPort, VideoAdapter::kModeControlPort, &video);
        bus.claim(VideoAdapter::kStatusPort, VideoAdapter::kStatusPort, &video);
    }
    for (const std::string& arg : opts.args) {
        args.emplace_back(arg.begin(), arg.end());
        args.back().push_back('\0');
    }
    environment = opts.environment;
    refresh_tick_word();
}

void Machine::State::update_irq_lines() {
    uint16_t lines = 0;
    for (size_t i = 0; i < uarts.size(); ++i)
        if (uarts[i] && uarts[i]->irq()) lines |= uint16_t(1u << kComPorts[i].irq);
    lines |= test_irq_lines;
    // IRQ 2 is the cascade input: a device on the bus's IRQ 2 is wired to IRQ 9, as on an AT.
    if (lines & (1u << 2)) lines = uint16_t((lines & ~(1u << 2)) | (1u << 9));
    unhandled = false;
    for (int irq = 0; irq < 8; ++irq)
        if (irq != 2) master.set_irq(irq, (lines >> irq) & 1);
    for (int irq = 8; irq < 16; ++irq)
        slave.set_irq(irq - 8, (lines >> irq) & 1);
    update_attention();
}

void Machine::State::refresh_tick_word() {
    const uint32_t ticks = clock.ticks_since_midnight();
    for (int i = 0; i < 4; ++i)
        memory[kTickWord + i] = uint8_t(ticks >> (8 * i));
}

bool Machine::State::output_waiting() const {
    for (const auto& uart : uarts)
        if (uart->line() && !uart->line()->transmitted().empty()) return true;
    return false;
}

// The lines push their news, then the UARTs take it in.
bool Machine::State::pump_devices() {
    bool any = false;
    for (auto& uart : uarts) {
        if (SerialLine* line = uart->line()) line->update();
        any |= uart->pump();
    }
    return any;
}

Micros Machine::State::next_wake(Micros limit) const {
    Micros wake = limit;
    if (auto event = clock.next_event()) wake = std::min(wake, *event);
    for (const auto& uart : uarts)
        if (auto due = uart->next_deadline()) wake = std::min(wake, *due);
    return wake;
}

void Machine::State::take_interrupts() {
    while (attention) {
        const int line = master.pending();
        if (line < 0) return;
        const bool cascaded = line == 2;
        const int slave_line = cascaded ? slave.pending() : -1;
        const int number = cascaded ? slave.vector_base() + (slave_line < 0 ? 7 : slave_line)
                                    : master.vector_base() + line;
        const InterruptHandler handler = vectors[size_t(number)];
        if (!handler) {
            // Nothing installed: the request stays unacknowledged, as if the CPU never saw it.
            unhandled = true;
            update_attention();
            return;
        }
        master.acknowledge();
        if (cascaded) slave.acknowledge();
        struct HandlerScope {
            State& s;
            bool saved_flag;
            explicit HandlerScope(State& state) : s(state), saved_flag(state.interrupt_flag) {
                s.interrupt_flag = false;
                s.in_handler = true;
                s.update_attention();
            }
            ~HandlerScope() {
                s.interrupt_flag = saved_flag;
                s.in_handler = false;
                s.update_attention();
            }
        } scope(*this);
        note_activity();
        handler();
    }
}

void Machine::State::periodic_service() {
    restart_service_count();
    // One reading of the steady clock serves the real clock's events and tick count and the
    // host's pace.
    const auto now = std::chrono::steady_clock::now();
    if (!clock.is_virtual()) {
        clock.fire_due();
        if (now >= tick_due) {
            // The tick count may have moved on: a busy loop sees the ticks go by.
            refresh_tick_word();
            tick_due = now + (clock.next_tick() - clock.now());
        }
    }
    if (host) {
        const auto since = now - last_service;
        if (since >= kServiceInterval || (since >= kOutputDelay && output_waiting())) {
            last_service = now;
            host->service(self);
        }
    }
    pump_devices();  // what the host or an event just put on the lines
}

void MachineCore::take_pending_interrupts() {
    static_cast<Machine::State&>(*this).take_interrupts();
}

void Machine::State::boundary_work() {
    if (boundary_held) {
        boundaries_left = 0;  // held: the fast path's counting is not kept
        if (!attention && !polls.waiting() && !host_asked) {
            // Held for the port log alone (or news ended the wait): counted here.
            update_attention();
            if (--until_service > 0) return;
            periodic_service();
            take_interrupts();
            return;
        }
        if (host_asked) {
            host_asked = false;
            update_attention();
            if (host) {
                last_service = std::chrono::steady_clock::now();
                host->service(self);  // the line writes the byte it was given
            }
        }
        if (polls.waiting()) idle();
    } else {
        periodic_service();  // the count came due
    }
    take_interrupts();
}

void Machine::State::idle() {
    polls.restart();
    update_attention();
    if (idling) return;  // a host's service that polls does not idle again
    const FlagScope scope(idling);

    const uint64_t before = polls.activity();
    if (host) {
        host->service(self);
        last_service = std::chrono::steady_clock::now();
    }
    const bool news = pump_devices() || polls.activity() != before || attention;
    if (!news) {
        // On the real clock, a program that read the tick count or the runtime clock since
        // the last idle waits for the next tick; one that polls only the keyboard, the lines,
        // the DOS time or the calendar (seconds and minutes) sleeps up to the next second, so
        // that a waiting door wakes once a second rather than 18 times. The virtual clock
        // moves a tick at a time.
        const bool by_tick = read_ticks || clock.is_virtual();
        const Micros wake = next_wake(by_tick ? clock.next_tick() : clock.next_second());
        if (clock.is_virtual()) {
            clock.advance_to(wake);
        } else {
            const auto deadline = std::chrono::steady_clock::now() + (wake - clock.now());
            if (host)
                host->wait(self, deadline);
            else
                std::this_thread::sleep_until(deadline);
            clock.fire_due();
        }
        if (host) {
            host->service(self);
            last_service = std::chrono::steady_clock::now();
        }
        pump_devices();
    }
    refresh_tick_word();
    polls.restart();
    update_attention();
    read_ticks = false;
}

void Machine::State::run_exit_routines() {
    // Each routine is taken off the list before it runs: one that exits again finds only
    // those not yet run.
    const FlagScope scope(exiting);
    while (!exit_routines.empty()) {
        void (*routine)() = exit_routines.back();
        exit_routines.pop_back();
        routine();
    }
}

bool Machine::State::console_read_line(std::string& line) {
    if (console_eof) return false;
    line.clear();
    // The echo is console output like the program's own, so it joins the standard output
    // record: what a failed start leaves in the terminal reads as the screen did.
    auto echo = [this](std::string_view text) {
        stdout_text.append(text);
        for (char c : text)
            video.teletype(uint8_t(c));
        video.touch();
    };
    bool after_ctrl_z = false;
    for (;;) {
        self.boundary();
        uint16_t key = 0;
        if (!keyboard.take(key)) {
            poll_found_nothing();
            continue;
        }
        note_activity();
        const uint8_t c = uint8_t(key & 0xFF);
        if (c == '\r') {
            echo("\r\n");
            if (after_ctrl_z) console_eof = true;
            return true;
        }
        if (c == kCtrlZ) {
            if (line.empty() && !after_ctrl_z) {
                echo("^Z\r\n");
                console_eof = true;
                return false;
            }
            if (!after_ctrl_z) echo("^Z");
            after_ctrl_z = true;
            continue;
        }
        if (after_ctrl_z) continue;  // after Ctrl-Z only Enter ends the line
        if (c == '\b') {
            if (!line.empty()) {
                line.pop_back();
                echo("\b \b");
            }
            continue;
        }
        if (c == 0 || (c < 0x20 && c != '\t')) continue;  // extended and control keys
        if (line.size() >= kConsoleLineMax) continue;     // DOS refuses more
        line.push_back(char(c));
        echo(std::string_view(reinterpret_cast<const char*>(&c), 1));
    }
}

// ---- Machine --------------------------------------------------------------------------------

Machine::Machine(MachineOptions options) : state_(std::make_unique<State>(*this, options)) {
    state_->machine = this;
    machines().push_back(this);
    MachineCore::current_ = state_.get();
}

Machine::~Machine() {
    auto& list = machines();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    MachineCore::current_ = list.empty() ? &MachineCore::no_machine : list.back()->state_.get();
}

void Machine::no_machine() {
    MachineCore::no_machine.boundaries_left = 0;  // counted down by the call that came here
    throw std::logic_error("pc: no Machine exists");
}

// ---- Running ----

int Machine::run(const std::function<int()>& entry) {
    State& s = *state_;
    const FlagScope scope(s.running);
    s.exited = false;
    s.clock.mark_start();
    int status = 0;
    try {
        status = entry();
        s.run_exit_routines();
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    s.exited = true;
    s.exit_status = status;
    return status;
}

bool Machine::exited() const {
    return state_->exited;
}
int Machine::exit_status() const {
    return state_->exit_status;
}
bool Machine::exiting() const {
    return state_->exiting;
}

void Machine::exit_program(int status) {
    state_->run_exit_routines();
    throw ProgramExit{status};
}

void Machine::run_pending() {
    State& s = *state_;
    s.pump_devices();
    if (!s.clock.is_virtual()) s.clock.fire_due();
    s.refresh_tick_word();
    s.take_interrupts();
}

void Machine::boundary() {
    state_->boundary();
}

void Machine::poll_found_nothing() {
    state_->poll_found_nothing();
}

void Machine::note_activity() {
    state_->note_activity();
}

// ---- World ----

void Machine::set_host(Host* host) {
    state_->host = host;
}
Host* Machine::host() const {
    return state_->host;
}

void Machine::attach_line(int com, SerialLine* line) {
    if (line) line->update();
    uart(com).attach(line);
}
SerialLine* Machine::line(int com) const {
    return state_->uart(check_com(com)).line();
}

// ---- Devices ----

PortBus& Machine::ports() {
    return state_->bus;
}

Pic8259& Machine::pic(int index) {
    if (index != 0 && index != 1) throw std::out_of_range("pc: pic index must be 0 or 1");
    return index == 0 ? state_->master : state_->slave;
}

Uart16550& Machine::uart(int com) {
    return state_->uart(check_com(com));
}

int Machine::check_com(int com) {
    if (com < 1 || com > 4) throw std::out_of_range("pc: COM port must be 1..4");
    return com;
}

VideoAdapter& Machine::video() {
    return state_->video;
}
Keyboard& Machine::keyboard() {
    return state_->keyboard;
}
DosFileSystem& Machine::files() {
    return state_->files;
}

std::span<uint8_t> Machine::memory() {
    state_->refresh_tick_word();
    return state_->memory.span();
}

// ---- Keyboard ----

void Machine::push_key(uint16_t scan_ascii) {
    state_->keyboard.push(scan_ascii);
    note_activity();
}

void Machine::push_text(std::string_view text) {
    for (char c : text) {
        const uint8_t ascii = uint8_t(c);
        push_key(key::make(key::scan_code_for_ascii(ascii), ascii));
    }
}

size_t Machine::keys_waiting() const {
    return state_->keyboard.waiting();
}

// ---- Screen ----

Adapter Machine::adapter() const {
    return state_->video.adapter();
}
uint8_t Machine::video_mode() const {
    return state_->video.mode();
}
std::span<const uint8_t> Machine::screen() const {
    return state_->video.screen();
}

// Byte `plane` (0 the character, 1 the attribute) of a 1-based cell; 0 outside the screen.
uint8_t Machine::cell_byte(int row, int col, int plane) const {
    if (row < 1 || row > VideoAdapter::kRows || col < 1 || col > VideoAdapter::kColumns) return 0;
    return screen()[size_t(((row - 1) * VideoAdapter::kColumns + (col - 1)) * 2 + plane)];
}

std::string Machine::row_text(int row) const {
    std::string text;
    for (int col = 1; col <= VideoAdapter::kColumns; ++col)
        text.push_back(char(cell_char(row, col)));
    return text;
}

CursorInfo Machine::cursor() const {
    return state_->video.cursor(0);
}
bool Machine::cursor_visible() const {
    return state_->video.cursor_visible();
}
uint64_t Machine::screen_generation() const {
    return state_->video.generation();
}
void Machine::screen_changed() {
    state_->video.touch();
}

// ---- Interrupts ----

bool Machine::interrupt_flag() const {
    return state_->interrupt_flag;
}

InterruptHandler Machine::vector(uint8_t number) const {
    return state_->vectors[number];
}

void Machine::set_vector(uint8_t number, InterruptHandler handler) {
    State& s = *state_;
    s.vectors[number] = handler;
    s.unhandled = false;
    s.update_attention();
}

void Machine::raise_irq(int irq) {
    if (irq < 0 || irq > 15) throw std::out_of_range("pc: IRQ must be 0..15");
    state_->test_irq_lines |= uint16_t(1u << irq);
    state_->update_irq_lines();
}

void Machine::lower_irq(int irq) {
    if (irq < 0 || irq > 15) throw std::out_of_range("pc: IRQ must be 0..15");
    state_->test_irq_lines &= uint16_t(~(1u << irq));
    state_->update_irq_lines();
}

// ---- Port log ----

const std::vector<PortWrite>& Machine::port_writes() const {
    return state_->port_writes;
}
const std::vector<PortAccess>& Machine::port_accesses() const {
    return state_->port_accesses;
}
void Machine::clear_port_writes() {
    state_->port_writes.clear();
    state_->port_accesses.clear();
}

// ---- Time ----

Micros Machine::now() const {
    return state_->clock.now();
}
bool Machine::virtual_clock() const {
    return state_->clock.is_virtual();
}

void Machine::advance(Micros duration) {
    State& s = *state_;
    if (!s.clock.is_virtual() || duration.count() <= 0) return;
    s.clock.advance_to(s.clock.now() + duration);
    s.pump_devices();
    s.refresh_tick_word();
}

void Machine::set_local_time(int year, int month, int day, int hour, int minute, int second) {
    State& s = *state_;
    if (!s.clock.is_virtual()) return;
    const int64_t days = days_from_civil(year, unsigned(month), unsigned(day));
    const Micros when{((days * 24 + hour) * 60 + minute) * 60 * 1000000LL + second * 1000000LL};
    s.clock.set(when);
    s.pump_devices();
    s.refresh_tick_word();
}

void Machine::at(Micros when, std::function<void()> event) {
    state_->clock.at(when, std::move(event));
}

void Machine::after(Micros delay, std::function<void()> event) {
    at(now() + delay, std::move(event));
}

uint32_t Machine::bios_ticks() const {
    return state_->clock.ticks_since_midnight();
}
const std::vector<Tone>& Machine::tones() const {
    return state_->tones;
}
const std::vector<unsigned>& Machine::delays() const {
    return state_->delays;
}

// ---- DOS ----

void Machine::set_drive_root(char letter, std::string host_dir) {
    state_->files.set_drive_root(letter, std::move(host_dir));
}

std::string Machine::stdout_text() const {
    return state_->stdout_text;
}
void Machine::clear_stdout() {
    state_->stdout_text.clear();
}

void Machine::set_stdin(std::string text) {
    state_->stdin_text = std::move(text);
    state_->stdin_pos = 0;
}

void Machine::set_command_interpreter(std::function<int()> interpreter) {
    state_->command_interpreter = std::move(interpreter);
}

void Machine::fail_allocation(int nth) {
    state_->fail_countdown = nth;
}

void Machine::write_stdout(std::string_view text) {
    State& s = *state_;
    s.stdout_text.append(text);
    if (s.options.console_stdio) {
        for (char c : text) {
            if (c == '\n') s.video.teletype('\r');  // the console's text mode: LF is CR LF
            s.video.teletype(uint8_t(c));
        }
        s.video.touch();
    } else if (s.host) {
        s.host->write_stdout(text);
    }
}

const std::vector<LogEvent>& Machine::logged_events() const {
    return state_->logged_events;
}

void Machine::log_event(LogEvent event) {
    State& s = *state_;
    s.logged_events.push_back(std::move(event));
    if (s.host) s.host->log_event(*this, s.logged_events.back());
}

bool Machine::read_stdin_line(std::string& line) {
    State& s = *state_;
    if (s.options.console_stdio) return s.console_read_line(line);
    if (s.host) return s.host->read_stdin_line(line);
    if (s.stdin_pos >= s.stdin_text.size()) return false;
    const size_t end = s.stdin_text.find('\n', s.stdin_pos);
    const size_t stop = end == std::string::npos ? s.stdin_text.size() : end;
    line = s.stdin_text.substr(s.stdin_pos, stop - s.stdin_pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    s.stdin_pos = end == std::string::npos ? s.stdin_text.size() : end + 1;
    return true;
}

}  // namespace pc
