#!/usr/bin/env bash
# The manual pages render with man -l without groff warnings, hold their sections, and name
# every option the programs' --help shows; the README's tables of host options and lines, and
# the door's manual page, name every option and LINE of the door's --help.
set -euo pipefail
: "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
fail() { echo "FAIL: $*" >&2; exit 1; }
declare -A sections=(
    [zelquin]="NAME|SYNOPSIS|HOST OPTIONS|CONFIGURATION FILE|DROP FILES|SYSOP KEYS|EXIT STATUS|FILES|EXAMPLES"
    [zelquin-dat]="NAME|SYNOPSIS|DESCRIPTION|EXIT STATUS|FILES|EXAMPLES"
)
for program in zelquin zelquin-dat; do
    page="$SOURCE_DIR/docs/man/$program.1"
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
    text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
    IFS='|' read -ra wanted <<<"${sections[$program]}"
    for section in "${wanted[@]}"; do
        grep -qx "$section" <<<"$text" || fail "$page renders no $section section"
    done
    help=$("$BUILD_DIR/$program" --help)
    for option in $(grep -o -- '--[a-z0-9][a-z0-9-]*' <<<"$help" | sort -u); do
        grep -qF -- "$option" <<<"$text" || fail "$page does not name $option of --help"
    done
done
help=$("$BUILD_DIR/zelquin" --help)
readme=$(sed -n '/^## Host options/,/^## Exit status/p' "$SOURCE_DIR/README.md")
page=$(MANWIDTH=200 man -l "$SOURCE_DIR/docs/man/zelquin.1" 2>/dev/null)
for option in $(grep -o -- '--[a-z0-9][a-z0-9-]*' <<<"$help" | sort -u); do
    grep -qF -- "\`$option" <<<"$readme" || fail "README's host options do not name $option"
done
lines=$(sed -n '/^LINE is one of:/,$p' <<<"$help" |
    grep -oE '(^| |\()[a-z][a-z0-9-]*:(N|HOST:PORT|DEVICE)' | tr -d ' (' | sort -u)
for line in $lines; do
    grep -qF -- "\`$line" <<<"$readme" || fail "README's lines do not name $line"
    grep -qF -- "$line" <<<"$page" || fail "zelquin.1 does not name the line $line"
done
echo ok
