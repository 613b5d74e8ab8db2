// Paged display of a text file to the caller and the local screen, with a prompt after every
// 22 lines. Both return 0 when the file cannot be opened, else the result of closing it.
#pragma once

int door_display_file(const char* path);
// The same, and the caller can stop it: S at a prompt, or a blank while the text runs.
int door_display_file_breakable(const char* path);
