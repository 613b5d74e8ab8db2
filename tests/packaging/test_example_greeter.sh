#!/usr/bin/env bash
# The example door as a door author builds it: against the installed package (find_package and
# pkg-config) and against the source tree (add_subdirectory). Each greeter then runs once with
# a local logon in tmux: name, bulletin with its page prompt, question, answer, key, exit 0.
# With GREETER_PREFIX set (an installed libdoor-dev package's /usr) only the two builds against
# that prefix are made and run.
set -euo pipefail
: "${SOURCE_DIR:?}"
work=$(mktemp -d)
socket="greeter-test-$$"
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
jobs=4

# Installed package: cmake --install into a prefix of our own.
prefix=${GREETER_PREFIX:-$work/prefix}
if [ -z "${GREETER_PREFIX:-}" ]; then
    : "${BUILD_DIR:?}"
    cmake --install "$BUILD_DIR" --prefix "$prefix" > "$work/install.log"
    for f in include/zelquin/door/door.h lib/libdoor.a lib/libdoor_host.a lib/cmake/door/doorConfig.cmake \
             lib/pkgconfig/door.pc lib/pkgconfig/door_host.pc bin/zelquin bin/zelquin-dat \
             share/man/man1/zelquin.1 share/man/man1/zelquin-dat.1 share/zelquin/ZELQUIN.DAT; do
        [ -e "$prefix/$f" ] || fail "cmake --install did not put $f in place"
    done
fi

# 1. find_package(door) through CMAKE_PREFIX_PATH.
cmake -S "$SOURCE_DIR/examples/greeter" -B "$work/by-package" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" > "$work/by-package.log" ||
    fail "configure against the package: $(tail -20 "$work/by-package.log")"
cmake --build "$work/by-package" -j "$jobs" >> "$work/by-package.log" ||
    fail "build against the package: $(tail -20 "$work/by-package.log")"

# 2. pkg-config door_host: its flags and its libraries (door, ncursesw, termkey) are enough to
# compile and link a door with -std=c++20 (the package's own files are in the multiarch
# folder, a cmake --install of ours in lib/).
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/pkgconfig"
libs=$(pkg-config --libs door_host) || fail "pkg-config door_host"
for lib in -ldoor_host -ldoor -lncursesw -ltermkey; do
    [[ " $libs " == *" $lib "* ]] || fail "pkg-config --libs door_host lacks $lib: $libs"
done
mkdir "$work/by-pkg-config"
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/by-pkg-config/greeter" "$SOURCE_DIR/examples/greeter/greeter.cpp" \
    $(pkg-config --cflags door_host) $libs 2> "$work/pkg-config.log" ||
    fail "compile with pkg-config: $(cat "$work/pkg-config.log")"

# 3. add_subdirectory() of the source tree.
if [ -z "${GREETER_PREFIX:-}" ]; then
    cmake -S "$SOURCE_DIR/examples/greeter" -B "$work/by-source" -G Ninja \
        -DZELQUIN_SOURCE_DIR="$SOURCE_DIR" > "$work/by-source.log" ||
        fail "configure with add_subdirectory: $(tail -20 "$work/by-source.log")"
    cmake --build "$work/by-source" -j "$jobs" >> "$work/by-source.log" ||
        fail "build with add_subdirectory: $(tail -20 "$work/by-source.log")"
fi

# Runs one greeter in an 80 x 25 tmux pane with a local logon and answers it.
screen() { tmux -L "$socket" capture-pane -p -t "$1"; }
wait_for() {  # session, text
    for _ in $(seq 1 200); do
        screen "$1" | grep -qF -- "$2" && return 0
        sleep 0.05
    done
    fail "$1: no '$2' on the screen:
$(screen "$1")"
}
run_greeter() {  # name, executable
    local name=$1 program=$2 run="$work/run-$1"
    mkdir "$run"
    cp "$SOURCE_DIR/examples/greeter/BULLETIN.TXT" "$SOURCE_DIR/examples/greeter/greeter.cfg" "$run/"
    tmux -L "$socket" new-session -d -s "$name" -x 80 -y 25 \
        "cd '$run' && TERM=xterm-256color '$program' --console=tty greeter.cfg LOCAL; echo \$? > '$run/status'; sleep 60"
    wait_for "$name" "Please enter your name:"
    tmux -L "$socket" send-keys -t "$name" "Ada Lovelace" Enter
    # The greeting has scrolled off by the time the first page of the bulletin waits at its
    # prompt; the first name is checked in the answer below.
    wait_for "$name" "<S>top, <N>onstop or <ENTER> for more?"
    screen "$name" | grep -qF "Thursday's chat night" || fail "$name: no bulletin: $(screen "$name")"
    tmux -L "$socket" send-keys -t "$name" Enter
    wait_for "$name" "for reading to the end."
    wait_for "$name" "What is your favourite colour?"
    tmux -L "$socket" send-keys -t "$name" "Teal" Enter
    wait_for "$name" "Teal is a fine colour, Ada. Press any key..."
    screen "$name" | grep -qF "Greeter 1.0" || fail "$name: no title on the status bar"
    tmux -L "$socket" send-keys -t "$name" x
    for _ in $(seq 1 200); do
        [ -s "$run/status" ] && break
        sleep 0.05
    done
    [ "$(cat "$run/status" 2>/dev/null)" = 0 ] || fail "$name: exit status '$(cat "$run/status" 2>/dev/null)'"
    tmux -L "$socket" kill-session -t "$name"
}
run_greeter package "$work/by-package/greeter"
run_greeter pkg-config "$work/by-pkg-config/greeter"
if [ -n "${GREETER_PREFIX:-}" ]; then
    echo "ok: the greeter builds and runs through find_package and pkg-config in $GREETER_PREFIX"
    exit 0
fi
run_greeter source "$work/by-source/greeter"
echo "ok: the greeter builds and runs through find_package, pkg-config and add_subdirectory"
