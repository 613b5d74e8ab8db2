/* Anchor of a displayed file: sends START, then FILE as a text-mode reading gives it (CR
   dropped, LF sent as LF CR), then DONE, in writes of 64 KiB.
     file_sender PORT FILE */
#include <fcntl.h>

#include "anchor_net.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    int caller = anchor_caller(argv[1]);
    int file = open(argv[2], O_RDONLY);
    if (file < 0) return 2;
    anchor_send(caller, "START\n\r", 7);
    static char in[65536], out[2 * 65536];
    ssize_t n;
    while ((n = read(file, in, sizeof in)) > 0) {
        size_t length = 0;
        for (ssize_t i = 0; i < n; ++i) {
            if (in[i] == '\r') continue;
            out[length++] = in[i];
            if (in[i] == '\n') out[length++] = '\r';
        }
        anchor_send(caller, out, length);
    }
    anchor_send(caller, "\n\rDONE\n\r", 8);
    return 0;
}
