/* Anchor of a program waiting for a key: poll() on its caller every 55 ms (a BIOS tick), as a
   native program that also keeps a clock would, until the caller sends q.
     poll_loop PORT */
#include <poll.h>

#include "anchor_net.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int caller = anchor_caller(argv[1]);
    anchor_send(caller, "READY\n\r", 7);
    for (;;) {
        struct pollfd fd = {caller, POLLIN, 0};
        if (poll(&fd, 1, 55) <= 0) continue;
        char key;
        if (read(caller, &key, 1) != 1 || key == 'q') return 0;
    }
}
