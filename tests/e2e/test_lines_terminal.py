"""Lines that are terminals or streams: pty with socat as the caller's terminal program,
serial: on a pseudo-terminal pair made by socat, stdio on pipes; the hang-up signal; and the
warning for a port the door uses without a line."""
import os
import signal
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import CARRIER_LOST, GREETING, Caller, SerialPair, check, ends_with_status, line_door


def pty_with_socat():
    door = line_door("pty")
    path = door.wait_path()
    socat = subprocess.Popen(["socat", "STDIO", path + ",raw,echo=0"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    caller = Caller(fd=socat.stdout.fileno(), out_fd=socat.stdin.fileno())
    check(caller.read_until(GREETING) == GREETING, "pty greeting %r" % caller.data)
    caller.take()
    caller.send(b"x\r\n\x03")  # raw: no CR/LF translation, ^C is a byte
    caller.read_until(b"[3]")
    check(caller.take() == b"[120][13][10][3]", "pty keys %r" % caller.data)
    socat.stdin.close()  # socat ends and closes the terminal: the caller is gone
    ends_with_status(door, 0)
    check(CARRIER_LOST in door.stderr_text(), "no carrier-lost message on pty")
    socat.wait(30)


def serial_on_socat_pair():
    pair = SerialPair()
    try:
        door = line_door("serial:" + pair.device)
        caller = Caller(fd=pair.fd)
        check(caller.read_until(GREETING) == GREETING, "serial greeting %r" % caller.data)
        caller.take()
        # The divisor for 38,400 bps and 8N1 reached the device.
        probe = os.open(pair.device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        mode = termios.tcgetattr(probe)
        os.close(probe)
        check(mode[5] == termios.B38400, "device speed %r" % mode[5])
        check(mode[2] & termios.CSIZE == termios.CS8 and not mode[2] & termios.PARENB,
              "device format %o" % mode[2])
        caller.send(b"s\r")
        caller.read_until(b"[13]")
        check(caller.take() == b"[115][13]", "serial keys %r" % caller.data)
        caller.send(b"q")
        caller.read_until(b"BYE\n\r")
        ends_with_status(door, 0)
    finally:
        pair.hang_up()


def stdio_on_pipes():
    door = line_door("stdio", stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    caller = Caller(fd=door.process.stdout.fileno(), out_fd=door.process.stdin.fileno())
    check(caller.read_until(GREETING) == GREETING, "stdio greeting %r" % caller.data)
    caller.take()
    caller.send(b"k")
    caller.read_until(b"[107]")
    door.process.stdin.close()  # end of input: the caller is gone
    ends_with_status(door, 0)
    check(CARRIER_LOST in door.stderr_text(), "no carrier-lost message on stdio")


def stdio_on_a_terminal():
    """A BBS that runs the door on a pseudo-terminal: raw for the call (no echo, no CR
    translation, ^C a byte), its modes as they were once the door ends."""
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    door = line_door("stdio", stdin=slave, stdout=slave)
    caller = Caller(fd=master)
    check(caller.read_until(GREETING) == GREETING, "terminal greeting %r" % caller.data)
    caller.take()
    during = termios.tcgetattr(slave)
    check(not during[3] & (termios.ECHO | termios.ICANON | termios.ISIG),
          "terminal not raw: lflag %o" % during[3])
    caller.send(b"x\r\x03")
    caller.read_until(b"[3]")
    check(caller.take() == b"[120][13][3]", "terminal keys %r" % caller.data)
    caller.send(b"q")
    caller.read_until(b"BYE\n\r")
    ends_with_status(door, 0)
    check(termios.tcgetattr(slave) == before, "terminal modes not restored")
    os.close(slave)
    os.close(master)


def hang_up_signal():
    """SIGHUP alone, SIGHUP with SIGTERM at once, and SIGHUP while the caller holds the door's
    output with XOFF: each is lost carrier and the door's normal exit."""
    for name, signals, held in (("SIGHUP", [signal.SIGHUP], False),
                                ("SIGHUP and SIGTERM", [signal.SIGHUP, signal.SIGTERM], False),
                                ("SIGHUP during XOFF", [signal.SIGHUP], True)):
        door = line_door("tcp:127.0.0.1:0")
        caller = Caller(door.listening_port())
        caller.read_until(GREETING)
        if held:
            caller.send(b"b\x13")
            check(caller.read_quiet(0.5) == b"", "output went on after XOFF")
        started = time.monotonic()
        for signo in signals:
            door.process.send_signal(signo)
        ends_with_status(door, 0)
        print("%s: ended %.3f s after the signal" % (name, time.monotonic() - started))
        check(CARRIER_LOST in door.stderr_text(), "no carrier-lost message after " + name)


def unattached_port():
    """A port the door uses without a line is a host error: status 2 and one message."""
    door = line_door(None, com="COM2:")
    ends_with_status(door, 2)
    err = door.stderr_text()
    check(err.count(b"--com2=LINE") == 1, "message for the unattached port: %r" % err)
    check(CARRIER_LOST not in err, "the door went on after the message: %r" % err)


def main():
    pty_with_socat()
    serial_on_socat_pair()
    stdio_on_pipes()
    stdio_on_a_terminal()
    hang_up_signal()
    unattached_port()
    print("ok")


main()
