/* Anchor of a door's start and of a socket-activated call: takes its caller, greets it, waits
   for one key and ends.
     accept_write PORT | -      (- is the socket on descriptor 3) */
#include "anchor_net.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int caller = anchor_caller(argv[1]);
    static const char greeting[] = "Zelquin\r\nPress any key to continue...";
    anchor_send(caller, greeting, sizeof greeting - 1);
    char key;
    return read(caller, &key, 1) == 1 ? 0 : 1;
}
