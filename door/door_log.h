// The door's events for the platform's log (pc.h dos_log_event): its start, the sysop's
// actions and how it ends. Nothing the caller or the sysop sees changes.
#pragma once

// How the door is ending when one of its own keys or limits ends it ("F9", "time-limit",
// "inactivity", "lost-carrier"); null while none has.
extern const char* door_end_how;

// "start": node, BBS type, the caller's name, and the line (COMn) and rate, or LOCAL.
void door_log_start(const char* bbs_type);
// "sysop": the action (F6, F7, chat-start, chat-end, shell, shell-end,
// shell-refused); with_allowed adds
// the caller's minutes allowed as they are now.
void door_log_sysop(const char* action, bool with_allowed);
// "end": how (door_end_how, or lost-carrier when a remote caller's carrier is gone; left out
// when the program ended by itself) and the minutes on.
void door_log_end();

// Puts door_end_how back to its load-time value (tests).
void door_log_reset_state();
