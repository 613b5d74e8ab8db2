// The machine: its devices wired together, the program's run and exit, and the control side
// for the host and the tests (the scheduler is in scheduler.cpp).
#include "pc/machine.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "pc/host.h"
#include "pc/keys.h"
#include "pc/machine_state.h"
#include "pc/serial_line.h"

namespace pc {

// A mapping of its own: zeroed and page-aligned (calloc's is 16 bytes past a page, so that
// the 32 KiB of video memory that a mode set blanks lay over nine pages). The sanitizers'
// builds take it from calloc, whose bounds they check.
PcMemory::PcMemory(size_t size) : size_(size) {
#if defined(__SANITIZE_ADDRESS__)
    void* bytes = std::calloc(size, 1);
#else
    void* bytes = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED) bytes = nullptr;
#endif
    if (!bytes) throw std::bad_alloc();
    bytes_ = static_cast<uint8_t*>(bytes);
}

void PcMemory::populate(size_t offset, size_t length) {
#if !defined(__SANITIZE_ADDRESS__) && defined(MADV_POPULATE_WRITE)
    const size_t page = 4096;
    const size_t first = offset / page * page;
    const size_t end = std::min(size_, (offset + length + page - 1) / page * page);
    if (first < end) ::madvise(bytes_ + first, end - first, MADV_POPULATE_WRITE);  // else faults
#else
    (void)offset;
    (void)length;
#endif
}

PcMemory::~PcMemory() {
#if defined(__SANITIZE_ADDRESS__)
    std::free(bytes_);
#else
    ::munmap(bytes_, size_);
#endif
}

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

}  // namespace

// ---- State ----------------------------------------------------------------------------------

namespace {

// The memory's span, with the pages that the colour adapter's first mode set blanks (all its
// 32 KiB) made present first. The monochrome adapter's 4 KiB are one page anyway.
std::span<uint8_t> memory_for_video(PcMemory& memory, Adapter adapter) {
    if (adapter != Adapter::mono) memory.populate(MachineCore::kVideoFirst + 0x8000, 0x8000);
    return memory.span();
}

}  // namespace

Machine::State::State(Machine& machine, const MachineOptions& opts)
    : self(machine),
      options(opts),
      clock(opts.real_clock, opts.virtual_start, opts.virtual_limit),
      video(memory_for_video(memory, opts.adapter), opts.adapter, screen_generation) {
    log_ports = opts.log_ports;
    update_attention();
    bus.claim(0x20, 0x21, &master);
    bus.claim(0xA0, 0xA1, &slave);
    master.wire({
        .context = this,
        .output =
            [](void* context, bool level) {
                State& s = *static_cast<State*>(context);
                s.cpu_request = level;
                s.unhandled = false;
                s.update_attention();
            },
    });
    slave.wire({
        .context = &master,
        .output = [](void* master,
                     bool level) { static_cast<Pic8259*>(master)->set_irq(2, level); },
    });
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
    s.settle();
}

void Machine::set_local_time(int year, int month, int day, int hour, int minute, int second) {
    State& s = *state_;
    if (!s.clock.is_virtual()) return;
    s.clock.set(Clock::civil_time(year, month, day, hour, minute, second));
    s.settle();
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

const std::vector<LogEvent>& Machine::logged_events() const {
    return state_->logged_events;
}

void Machine::log_event(LogEvent event) {
    State& s = *state_;
    s.logged_events.push_back(std::move(event));
    if (s.host) s.host->log_event(*this, s.logged_events.back());
}

}  // namespace pc
