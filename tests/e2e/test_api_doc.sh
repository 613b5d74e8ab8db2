#!/usr/bin/env bash
# docs/api.md is what door/door.h's comments give, and every name it documents is declared.
set -euo pipefail
/usr/bin/python3 "${SOURCE_DIR:?}/tools/api_doc.py" --check "$SOURCE_DIR"
