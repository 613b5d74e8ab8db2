// The daily-message door: a heading, one message of the day picked at random from the ten
// records of ZELQUIN.DAT, and a key to end.
#pragma once

#include <cstdint>

inline constexpr int kMessageRecordSize = 192;
inline constexpr int kMessageRecords = 10;

extern char message_buf[kMessageRecordSize];

// The linear congruential generator that picks the record: a given seed picks the same one.
void zelquin_seed(uint16_t seed);
int zelquin_draw();                  // 0 .. 32,767
int zelquin_record_index(int draw);  // 0 .. 9

int app_main();

// Puts the generator and message_buf back to their load-time values (tests).
void zelquin_reset_state();
