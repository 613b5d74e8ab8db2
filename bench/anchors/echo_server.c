/* Anchor of the echo of a key: sends READY, then every byte it reads straight back, until the
   caller hangs up.
     echo_server PORT */
#include "anchor_net.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int caller = anchor_caller(argv[1]);
    anchor_send(caller, "READY\n\r", 7);
    char buffer[256];
    ssize_t n;
    while ((n = read(caller, buffer, sizeof buffer)) > 0)
        anchor_send(caller, buffer, (size_t)n);
    return 0;
}
