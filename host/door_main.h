// The host program around a door: reads the host options, opens the lines, takes over the
// terminal, runs the door's entry point on the PC and gives everything back at the end.
#pragma once

#include <functional>

namespace host {

// Returns the exit status: the door's own, or 2 when a host option or line cannot be used
// (with a message on standard error, before the door starts). version: what --version shows
// after the program's name (the application's own), or null for the name alone.
int door_main(int argc, char** argv, const std::function<int()>& entry,
              const char* version = nullptr);

}  // namespace host
