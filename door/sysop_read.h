// The local key as the door reads it: a sysop key carried out, F10 opening the chat.
#pragma once

// Reads a local key: 0 when it was a sysop command and has been carried out, else its code.
int sysop_read_key();
