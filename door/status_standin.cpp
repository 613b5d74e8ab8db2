// Stand-in for the status bar until the door's own lands: draws nothing.
#include "console/ansi.h"

void door_status_line() {}
