#!/usr/bin/env bash
# The manual pages render with man -l without groff warnings, hold their sections, and name
# every option the programs' --help shows.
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
echo ok
