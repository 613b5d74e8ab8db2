// The sysop's function keys on the local keyboard, the DOS shell, and the repaint of the
// caller's screen from a saved copy of the local screen.
#pragma once

#include <cstdint>

inline constexpr int kKeyAltD = 256 + 0x20;
inline constexpr int kKeyF6 = 256 + 0x40;
inline constexpr int kKeyF7 = 256 + 0x41;
inline constexpr int kKeyF9 = 256 + 0x43;
inline constexpr int kKeyF10 = 256 + 0x44;
inline constexpr int kKeyHome = 256 + 0x47;

// A copy of the whole local screen: 25 rows of 80 cells, character then attribute.
inline constexpr int kScreenSaveSize = 4000;
extern uint8_t shell_screen_save[kScreenSaveSize];

// Puts shell_screen_save back to its load-time value (tests).
void sysop_keys_reset_state();

// Reads a local key: 0 when it was a sysop command and has been carried out, else its code.
int sysop_read_key();
void sysop_dos_shell();
// Sends rows 1 to 23 of a screen copy to the caller and through the local terminal.
void repaint_from_save(const uint8_t* save);
