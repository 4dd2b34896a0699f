#!/usr/bin/env bash
# Benchmarks of the desktop shell (build/qingsun must be built): asset serving, start-up to the
# first engine request, executable size, resident memory. Needs 127.0.0.1:8000 free.
# Runs under its own virtual display when none is there.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
exec node --import tsx scripts/bench-shell.ts
