// The sysop's status bar on rows 24 and 25 of the local screen, and the door's time
// accounting: minutes on since the door started and minutes left of the caller's allowance.
#pragma once

#include <cstdint>

// Hour * 3600 + minute * 60 + second of the DOS clock now.
int32_t door_seconds_of_day();

// Redraws both status rows from the current values (nothing while status_enabled is 0); the
// local cursor's position and shape are as before.
void door_status_line();

int door_time_on();    // whole minutes since entry_time, across midnight and whole days
int door_time_left();  // minutes_allowed - door_time_on(); may be 0 or negative

// Puts the time accounting back to its load-time state (tests).
void door_status_reset_state();
