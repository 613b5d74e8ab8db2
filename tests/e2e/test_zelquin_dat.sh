#!/usr/bin/env bash
# The data tool as a sysop runs it: builds, lists, and on every error leaves the old file alone.
set -euo pipefail
tool="$BUILD_DIR/zelquin-dat"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

{ for i in $(seq 1 10); do [ "$i" -gt 1 ] && echo "%"; echo "Message $i: café ╔═╗"; done; } > "$dir/ok.txt"
"$tool" build "$dir/ok.txt" "$dir/ZELQUIN.DAT"
[ "$(stat -c %s "$dir/ZELQUIN.DAT")" -eq 1920 ] || fail "size"
"$tool" list "$dir/ZELQUIN.DAT" | grep -q "record 9, 20 bytes:" || fail "list: $("$tool" list "$dir/ZELQUIN.DAT" | tail -2)"
"$tool" list "$dir/ZELQUIN.DAT" | grep -q "Message 10: café ╔═╗" || fail "list text"
before=$(sha256sum < "$dir/ZELQUIN.DAT")

# Each bad source: exit status 1, one message naming the problem, the data file untouched and
# no temporary file left behind.
head -n 17 "$dir/ok.txt" > "$dir/nine.txt"
{ cat "$dir/ok.txt"; echo "%"; echo "eleven"; } > "$dir/eleven.txt"
{ echo "Snowman ☃ here"; tail -n +2 "$dir/ok.txt"; } > "$dir/snowman.txt"
{ printf '%0200d\n' 0; tail -n +2 "$dir/ok.txt"; } > "$dir/long.txt"
for bad in nine:"holds 9 messages" eleven:"holds 11 messages" \
           snowman:"message 1 (\"Snowman ☃ here\") holds U+2603" long:"is 200 bytes"; do
    name=${bad%%:*} expected=${bad#*:}
    if "$tool" build "$dir/$name.txt" "$dir/ZELQUIN.DAT" 2> "$dir/err"; then fail "$name accepted"; fi
    grep -qF "$expected" "$dir/err" || fail "$name: $(cat "$dir/err")"
    [ "$(sha256sum < "$dir/ZELQUIN.DAT")" = "$before" ] || fail "$name changed the data file"
done
[ "$(ls "$dir" | grep -c ZELQUIN.DAT)" -eq 1 ] || fail "temporary file left: $(ls "$dir")"

if "$tool" build "$dir/nine.txt" "$dir/NEW.DAT" 2>/dev/null; then fail "nine accepted"; fi
[ ! -e "$dir/NEW.DAT" ] || fail "a data file was written on error"
"$tool" --help | grep -q "zelquin-dat build" || fail "help"
echo "ok"
