// A door for the end-to-end tests of what a line carries: it sends "<<", every byte value
// from 0 to 255 and ">>" as they are, then takes 256 bytes from the caller and sends them back
// between "[[" and "]]". XON/XOFF is off, so that 0x11 and 0x13 are bytes like the others.
#include "door/door.h"

int app_main() {
    door_init();
    xon_xoff_flow = 0;
    com_puts("<<");
    for (int c = 0; c < 256; ++c)
        com_putc(c);
    com_puts(">>");
    unsigned char got[256];
    for (unsigned char& c : got)
        c = static_cast<unsigned char>(door_getch());
    com_puts("[[");
    for (unsigned char c : got)
        com_putc(c);
    com_puts("]]");
    return 0;
}
