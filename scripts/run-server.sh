#!/usr/bin/env bash
# Builds the native server and runs it in the foreground (Ctrl-C stops it).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native >/dev/null
cmake --build --preset native --target server
exec build/native/server/server
