// The services of the PC that the door calls: DOS (INT 21h), the BIOS (INT 10h, INT 16h, the
// data area), and the hardware (ports, the interrupt flag, memory, speaker).
//
// Every call is a boundary at which the machine may take a pending interrupt request (when the
// interrupt flag is set) and notice that the program is polling without anything new arriving,
// so that it can idle. Nothing here knows whether the machine is the host's or a test's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/dos_file.h"
// The machine's core, and with it the UART, the port bus, the poll meter and the byte queue, in
// every module that calls these services: the inline register path needs their definitions,
// so that a port access costs a few instructions instead of a call (the serial driver makes
// eight platform calls for every byte it sends).
#include "pc/machine_core.h"
#include "pc/video_types.h"

namespace pc {

// ---- Ports and interrupts -------------------------------------------------------------------

inline uint8_t inportb(uint16_t port);
inline void outportb(uint16_t port, uint8_t value);
// Register reg (0..7) of the block of eight ports at base: the same as inportb(base + reg) and
// outportb(base + reg, value). A UART whose block it is (its base a multiple of 8) is reached
// with one comparison of the base: the serial driver's accesses for every byte it sends.
inline uint8_t inport_at(uint16_t base, uint8_t reg);
inline void outport_at(uint16_t base, uint8_t reg, uint8_t value);

// The interrupt flag (CLI / STI).
inline void disable();
inline void enable();

// An interrupt handler: runs with the interrupt flag cleared; the flag is restored after it.
using InterruptHandler = void (*)();

// DOS get vector (INT 21h function 35h) and set vector (function 25h).
InterruptHandler getvect(uint8_t vector);
void setvect(uint8_t vector, InterruptHandler handler);

// ---- Memory (real-mode segment:offset; the machine has 1 MiB) ------------------------------

inline uint8_t peekb(uint16_t segment, uint16_t offset);
inline void pokeb(uint16_t segment, uint16_t offset, uint8_t value);
inline uint16_t peek(uint16_t segment, uint16_t offset);  // little-endian word
inline void poke(uint16_t segment, uint16_t offset, uint16_t value);
// Stores count character/attribute cells from segment:offset on, the characters from chars, each
// with attribute attr: what count pokes of attr << 8 | chars[i] at offset + 2 * i would store
// (the offset wrapping within the segment), in one call (one boundary).
inline void poke_cells(uint16_t segment, uint16_t offset, const uint8_t* chars, size_t count,
                       uint8_t attr);
// Stores value in count words from segment:offset on: what count pokes of value at
// offset + 2 * i would store, in one call (one boundary).
inline void poke_fill(uint16_t segment, uint16_t offset, uint16_t value, size_t count);
// Copies length bytes from one segment:offset to another, as the runtime's movedata does;
// overlapping ranges are copied as if through a buffer. Neither range may wrap at 1 MiB.
void movedata(uint16_t from_segment, uint16_t from_offset, uint16_t to_segment, uint16_t to_offset,
              size_t length);

// BIOS data area: segment 0x0040; 0x0065 is the CGA mode byte, 0x006C the tick count (dword).
inline constexpr uint16_t kBiosDataSegment = 0x0040;
inline constexpr uint16_t kBdaCgaModeByte = 0x0065;
inline constexpr uint16_t kBdaTickCount = 0x006C;

// ---- BIOS video (INT 10h) ------------------------------------------------------------------

uint8_t bios_get_video_mode();           // function 0Fh: AL
void bios_set_video_mode(uint8_t mode);  // function 00h
void bios_select_page(uint8_t page);     // function 05h
uint8_t bios_ega_info(uint8_t bl);       // function 12h: BL in, BL out (unchanged: no EGA)
void bios_set_cursor_shape(uint8_t start, uint8_t end);                   // function 01h: CH, CL
inline void bios_set_cursor_pos(uint8_t page, uint8_t row, uint8_t col);  // function 02h, 0-based

// CursorInfo (pc/video_types.h): row and column (DH, DL, 0-based), start and end line (CH, CL).
inline CursorInfo bios_get_cursor(uint8_t page);  // function 03h

// ---- BIOS keyboard (INT 16h) ---------------------------------------------------------------

// Function 01h: true when a keystroke is waiting; *key (if given) receives scan << 8 | ascii.
// The key stays in the buffer.
bool bios_key_ready(uint16_t* key = nullptr);
// Function 00h: waits for a keystroke and takes it: scan << 8 | ascii.
uint16_t bios_read_key();

// ---- Time ----------------------------------------------------------------------------------

struct DosTime {
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t hundredths;
};
DosTime dos_get_time();   // INT 21h function 2Ch, local time
int32_t calendar_time();  // seconds since 1970-01-01 00:00 UTC, as time() gives them
int32_t runtime_clock();  // BIOS ticks since the program started, counting on across midnight

inline constexpr int32_t kTicksPerDay = 1573040;

void delay(unsigned milliseconds);
void sound(unsigned hertz);  // speaker on at that frequency
void nosound();

// ---- DOS files -----------------------------------------------------------------------------

// An open file. Text mode ("r", "rt") drops every CR byte and ends at the first Ctrl-Z;
// binary mode ("rb") gives the bytes as they are. Only reading is offered.
DosFile* dos_fopen(const char* path, const char* mode);  // null when it cannot be opened
int dos_fclose(DosFile* file);                           // 0 on success
inline int dos_fgetc(DosFile* file);                     // a byte 0..255, or -1 at the end
char* dos_fgets(char* buffer, int size, DosFile* file);  // as fgets
size_t dos_fread(void* buffer, size_t size, size_t count, DosFile* file);
int dos_fseek(DosFile* file, long offset, int whence);  // SEEK_SET, SEEK_CUR, SEEK_END
inline int dos_feof(DosFile* file);                     // the end-of-file indicator
bool dos_file_exists(const char* path);                 // an existence test only
// A directory search (INT 21h functions 4Eh and 4Fh at once): the files (not directories) in the
// folder of `pattern` whose names (shorter than kDosFoundName) match its last component without
// regard to case ('*' any run of characters, '?' any one), in byte order of their host
// spelling. Up to `max` of them go into `names`; the number found is returned.
inline constexpr int kDosFoundName = 64;
int dos_find_files(const char* pattern, char (*names)[kDosFoundName], int max);

// ---- DOS drives and directories ------------------------------------------------------------

int dos_get_drive();  // 0 = A:, 2 = C:
void dos_set_drive(int drive);
// The current directory of a drive (0 = the current drive, 1 = A:) as a full path with its
// drive letter, e.g. "C:\BBS"; false when it cannot be read or does not fit.
bool dos_getcwd(int drive, char* buffer, size_t size);
int dos_chdir(const char* path);  // 0 on success; may name a drive ("C:\BBS")

// ---- Child programs ------------------------------------------------------------------------

// Runs a program and waits for it (spawnlp with P_WAIT): looked for under its name in the
// current directory, then along PATH. "COMMAND.COM" is the command interpreter. Returns the
// child's exit status, or -1 when it could not be started.
int dos_spawnlp(const char* name, const char* arg0);

// Whether a shell may run now (the command interpreter, or a program's own shell): only when
// the local console is the sysop's own terminal. Without one, the program's standard input
// and output are the BBS's or the caller's, and nothing may run there on the sysop's behalf;
// the sysop is told so where they watch.
bool dos_shell_allowed();

// ---- Lines handed over by the BBS ----------------------------------------------------------

// A BBS of today hands its caller over as an open handle (a socket, or standard input and
// output) and names it in its drop file. The program asks for that connection here, as it
// would ask a communications driver for a port.

// Whether the program inherited handle `handle` open from the program that started it.
bool comm_handle_open(int32_t handle);
// Connects COM port `com` (1..4) to the line `description` names: "stdio" (standard input
// and output), "fd:N" (handle N, raw bytes) or "telnet-fd:N" (handle N, speaking telnet). A
// port the platform was told to connect to a line of its own keeps that line. False when
// the line cannot be had.
bool comm_attach_line(int com, const char* description);
// A caller the drop file calls local (no port or no rate). Where the local console is the
// sysop's, that caller is the sysop and this returns false. Otherwise the caller is on
// standard input and output: COM port `com` is connected to that line (or keeps a line of
// its own the platform was told to use there) and this returns true. Standard input and
// output that cannot carry a caller end the program (a platform error).
bool comm_attach_local_caller(int com);

// ---- Events for the platform's log ---------------------------------------------------------

// One field of an event: a key and its text.
struct EventField {
    const char* key;
    const char* value;
};
// Tells the platform of an event in the program's life (its start, a sysop's action, how it
// ends): a name and `count` fields. The platform may log it; nothing the program or its
// caller sees changes.
void dos_log_event(const char* name, const EventField* fields, int count);

// ---- Program start and exit ----------------------------------------------------------------

// The DOS command line: argument 0 is the program's name. Arguments may be changed in place.
int dos_argc();
char* dos_argv(int index);  // null outside 0..argc-1

// The value of the DOS environment variable `name` (its case does not matter), or null when
// the environment has none.
const char* dos_getenv(const char* name);

// Registers a routine to run at program exit; routines run once each, last registered first.
int dos_atexit(void (*routine)());
// Ends the program with the status, after running the exit routines. Never returns.
[[noreturn]] void dos_exit(int status);

// ---- Standard input and output of the DOS program (the local console) -----------------------

int dos_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int dos_puts(const char* text);  // writes the text as it is (no line end added)
// Reads one line of standard input into buffer, without its line end, at most size - 1 bytes
// (the rest of a longer line is discarded). Null at the end of input.
char* dos_gets(char* buffer, size_t size);

// ---- Heap ----------------------------------------------------------------------------------

void* dos_malloc(size_t size);  // null when no memory can be had
void dos_free(void* block);

// ---- Inline fast paths ---------------------------------------------------------------------

// The calls a program makes for every byte it shows, over the machine's core: a boundary with
// nothing to do but count costs a comparison. A boundary with work, and a call without a
// machine, goes to the out-of-line side of each.
namespace detail {

uint8_t inportb_slow(uint16_t port);
void outportb_slow(uint16_t port, uint8_t value);
void disable_slow();
void enable_slow();
uint8_t peekb_slow(uint16_t segment, uint16_t offset);
void pokeb_slow(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t peek_slow(uint16_t segment, uint16_t offset);
void poke_slow(uint16_t segment, uint16_t offset, uint16_t value);
void poke_cells_slow(uint16_t segment, uint16_t offset, const uint8_t* chars, size_t count,
                     uint8_t attr);
void poke_fill_slow(uint16_t segment, uint16_t offset, uint16_t value, size_t count);
void set_cursor_pos_slow(uint8_t page, uint8_t row, uint8_t col);
CursorInfo get_cursor_slow(uint8_t page);
int fgetc_slow(DosFile* file);
int feof_slow(DosFile* file);

[[gnu::always_inline]] inline uint8_t port_in(MachineCore& m, uint16_t port) {
    return m.read_port(port);
}
[[gnu::always_inline]] inline void port_out(MachineCore& m, uint16_t port, uint8_t value) {
    m.write_port_unlogged(port, value);
}
[[gnu::always_inline]] inline uint8_t block_in(MachineCore& m, uint16_t base, uint8_t reg) {
    return m.read_block_port(base, reg);
}
[[gnu::always_inline]] inline void block_out(MachineCore& m, uint16_t base, uint8_t reg,
                                             uint8_t value) {
    m.write_block_port_unlogged(base, reg, value);
}
inline uint8_t block_in_slow(uint16_t base, uint8_t reg) {
    return inportb_slow(uint16_t(base + reg));
}
inline void block_out_slow(uint16_t base, uint8_t reg, uint8_t value) {
    outportb_slow(uint16_t(base + reg), value);
}
inline void flag_off(MachineCore& m) {
    m.interrupts_off();
}
inline void flag_on(MachineCore& m) {
    m.interrupts_on();
}
inline uint8_t byte_in(MachineCore& m, uint16_t segment, uint16_t offset) {
    return m.load_byte(segment, offset);
}
inline void byte_out(MachineCore& m, uint16_t segment, uint16_t offset, uint8_t value) {
    m.store_byte(segment, offset, value);
}
inline uint16_t word_in(MachineCore& m, uint16_t segment, uint16_t offset) {
    return m.load_word(segment, offset);
}
inline void word_out(MachineCore& m, uint16_t segment, uint16_t offset, uint16_t value) {
    m.store_word(segment, offset, value);
}
[[gnu::always_inline]] inline void cells_out(MachineCore& m, uint16_t segment, uint16_t offset,
                                             const uint8_t* chars, size_t count, uint8_t attr) {
    m.store_cells(segment, offset, chars, count, attr);
}
[[gnu::always_inline]] inline void fill_out(MachineCore& m, uint16_t segment, uint16_t offset,
                                            uint16_t value, size_t count) {
    m.store_fill(segment, offset, value, count);
}
inline void cursor_out(MachineCore& m, uint8_t page, uint8_t row, uint8_t col) {
    m.set_cursor_pos(page, row, col);
}
inline CursorInfo cursor_in(MachineCore& m, uint8_t page) {
    return m.cursor(page);
}
inline int file_byte(MachineCore&, DosFile* file) {
    return file ? file->getc() : -1;
}
inline int file_end(MachineCore&, DosFile* file) {
    return file ? (file->at_end() ? 1 : 0) : 1;
}

}  // namespace detail

[[gnu::always_inline]] inline uint8_t inportb(uint16_t port) {
    return detail::at_boundary<detail::port_in, detail::inportb_slow>(port);
}
[[gnu::always_inline]] inline void outportb(uint16_t port, uint8_t value) {
    detail::at_boundary<detail::port_out, detail::outportb_slow>(port, value);
}
[[gnu::always_inline]] inline uint8_t inport_at(uint16_t base, uint8_t reg) {
    return detail::at_boundary<detail::block_in, detail::block_in_slow>(base, reg);
}
[[gnu::always_inline]] inline void outport_at(uint16_t base, uint8_t reg, uint8_t value) {
    detail::at_boundary<detail::block_out, detail::block_out_slow>(base, reg, value);
}
inline void disable() {
    detail::at_boundary<detail::flag_off, detail::disable_slow>();
}
inline void enable() {
    detail::at_boundary<detail::flag_on, detail::enable_slow>();
}
inline uint8_t peekb(uint16_t segment, uint16_t offset) {
    return detail::at_boundary<detail::byte_in, detail::peekb_slow>(segment, offset);
}
inline void pokeb(uint16_t segment, uint16_t offset, uint8_t value) {
    detail::at_boundary<detail::byte_out, detail::pokeb_slow>(segment, offset, value);
}
inline uint16_t peek(uint16_t segment, uint16_t offset) {
    return detail::at_boundary<detail::word_in, detail::peek_slow>(segment, offset);
}
inline void poke(uint16_t segment, uint16_t offset, uint16_t value) {
    detail::at_boundary<detail::word_out, detail::poke_slow>(segment, offset, value);
}
[[gnu::always_inline]] inline void poke_cells(uint16_t segment, uint16_t offset,
                                              const uint8_t* chars, size_t count, uint8_t attr) {
    detail::at_boundary<detail::cells_out, detail::poke_cells_slow>(segment, offset, chars, count,
                                                                    attr);
}
[[gnu::always_inline]] inline void poke_fill(uint16_t segment, uint16_t offset, uint16_t value,
                                             size_t count) {
    detail::at_boundary<detail::fill_out, detail::poke_fill_slow>(segment, offset, value, count);
}
inline void bios_set_cursor_pos(uint8_t page, uint8_t row, uint8_t col) {
    detail::at_boundary<detail::cursor_out, detail::set_cursor_pos_slow>(page, row, col);
}
inline CursorInfo bios_get_cursor(uint8_t page) {
    return detail::at_boundary<detail::cursor_in, detail::get_cursor_slow>(page);
}
inline int dos_fgetc(DosFile* file) {
    return detail::at_boundary<detail::file_byte, detail::fgetc_slow>(file);
}
inline int dos_feof(DosFile* file) {
    return detail::at_boundary<detail::file_end, detail::feof_slow>(file);
}

}  // namespace pc
