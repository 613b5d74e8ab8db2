// The local keyboard through the BIOS.
#pragma once

// 1 when a key is waiting; the key stays waiting.
int kbd_hit();
// Waits for a key and takes it: its ASCII code 1 to 255, or 256 + its scan code when the BIOS
// reports ASCII 0 (Alt-D 288, F6 320, F7 321, F9 323, F10 324, Home 327).
int kbd_get_key();
