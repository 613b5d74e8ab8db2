// The sysop's chat with the caller (F10): both sides type into one conversation with word
// wrap at column 80; ESC on the local keyboard ends it and repaints the screen from before.
#pragma once

#include <cstdint>

#include "door/screen_save.h"

extern uint8_t chat_screen_save[kScreenSaveSize];

// Puts chat_screen_save back to its load-time value (tests).
void sysop_chat_reset_state();

void sysop_chat();
void chat_putc_wrap(int c);
