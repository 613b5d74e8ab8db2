#!/usr/bin/env bash
# The manual pages render with man -l and without groff warnings.
set -euo pipefail
for page in "$SOURCE_DIR"/docs/man/*.1; do
    out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$out" ] || { echo "FAIL: $page: $out" >&2; exit 1; }
    MANWIDTH=80 man -l "$page" | grep -q "EXIT STATUS" || { echo "FAIL: $page renders no EXIT STATUS" >&2; exit 1; }
done
echo ok
