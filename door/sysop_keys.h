// The sysop's function keys on the local keyboard and the DOS shell.
#pragma once

#include <cstdint>

#include "door/screen_save.h"

inline constexpr int kKeyAltD = 256 + 0x20;
inline constexpr int kKeyF6 = 256 + 0x40;
inline constexpr int kKeyF7 = 256 + 0x41;
inline constexpr int kKeyF9 = 256 + 0x43;
inline constexpr int kKeyF10 = 256 + 0x44;
inline constexpr int kKeyHome = 256 + 0x47;

extern uint8_t shell_screen_save[kScreenSaveSize];

// Puts shell_screen_save back to its load-time value (tests).
void sysop_keys_reset_state();

// Carries out a sysop key but F10: 0 when it was one, else the key's code (F10's outside the
// chat, which the key's reader opens; 0 inside it).
int sysop_command(int key);
void sysop_dos_shell();
