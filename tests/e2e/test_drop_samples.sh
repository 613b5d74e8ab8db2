#!/bin/bash
# The built door started from each sample configuration and drop file, in a real terminal
# (tmux, 80 x 25) with a caller on a TCP line: its status bar shows the caller's name, the
# connect rate and the minutes left.
set -euo pipefail
: "${ZELQUIN:?}" "${SOURCE_DIR:?}"

work=$(mktemp -d)
socket="$work/tmux.socket"
caller_pid=
cleanup() {
    [ -n "$caller_pid" ] && kill "$caller_pid" 2>/dev/null || true
    tmux -S "$socket" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp -r "$SOURCE_DIR/samples/." "$work/"

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

failures=0
# configuration | name | rate | minutes left
while IFS='|' read -r config name rate minutes; do
    port=$(free_port)
    tmux -S "$socket" new-session -d -x 80 -y 25 -c "$work" \
        "$ZELQUIN --com1=tcp:127.0.0.1:$port $config; sleep 60"
    # The caller stays on the line (carrier) until it is stopped.
    /usr/bin/python3 - "$port" <<'CALLER' &
import socket, sys, time
for _ in range(100):
    try:
        line = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
        break
    except OSError:
        time.sleep(0.1)
line.settimeout(0.1)
end = time.time() + 60
while time.time() < end:
    try:
        if line.recv(4096) == b"":
            break
    except socket.timeout:
        pass
CALLER
    caller_pid=$!

    screen=
    for _ in $(seq 100); do
        screen=$(tmux -S "$socket" capture-pane -p -t 0)
        case "$screen" in *"Time Left:"*) break ;; esac
        sleep 0.1
    done
    status=$(printf '%s\n' "$screen" | tail -n 2)
    for wanted in "$name" "($rate)" "Time Left: $(printf '%3d' "$minutes")"; do
        if [[ "$status" != *"$wanted"* ]]; then
            echo "FAIL $config: status bar lacks \"$wanted\":"
            printf '%s\n' "$screen"
            failures=$((failures + 1))
        fi
    done

    kill "$caller_pid" 2>/dev/null || true
    wait "$caller_pid" 2>/dev/null || true
    caller_pid=
    tmux -S "$socket" kill-server 2>/dev/null || true
done <<'CASES'
gap.cfg|Marta Kowalczyk|19200|45
pcb.cfg|WINIFRED ASHCOMBE|14400|58
sf.cfg|Rupert Vance|14400|33
rbbs.cfg|OSWALD PETTIGREW|9600|38
wc.cfg|DELIA MORGENSTERN|19200|52
tribbs.cfg|Henrietta Quill|28800|75
wwiv.cfg|Imogen Hale|57600|40
CASES

[ "$failures" -eq 0 ] && echo "all samples show their caller"
exit "$failures"
