// The door library: the one header a door application includes. It declares every operation
// the library offers: start-up and shutdown, door output and input, paged display, the status
// bar and time accounting, the sysop keys, the chat, the serial driver with the modem hang-up,
// and the local screen with its text windows.
#pragma once

#include "console/ansi.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "console/window.h"
#include "door/door_display.h"
#include "door/door_info.h"
#include "door/door_io.h"
#include "door/door_status.h"
#include "door/drop_files.h"
#include "door/sysop_chat.h"
#include "door/sysop_keys.h"
#include "serial/com.h"

// Puts every global of the door library back to its load-time values (tests).
void door_reset_state();
