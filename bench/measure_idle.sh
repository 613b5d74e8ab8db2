#!/bin/sh
# Measures what a program polling the keyboard status with nothing arriving costs on the real
# clock, over SECONDS (default 10). Builds idle_poll in BUILD_DIR (default ./build) first.
# Exits 1 when the share reaches 1% of one CPU.
#   bench/measure_idle.sh [BUILD_DIR] [SECONDS]
set -eu
build_dir=${1:-build}
seconds=${2:-10}
cmake --build "$build_dir" --target idle_poll >/dev/null
report=$("$build_dir/bench/idle_poll" "$seconds")
echo "$report"
echo "$report" | awk '/cpu share/ {
    share = $(NF - 4); sub("%", "", share)
    if (share + 0 < 1.0) { print "under 1% of one CPU"; exit 0 }
    print "1% of one CPU or more"; exit 1 }'
