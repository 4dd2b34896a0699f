#!/usr/bin/env bash
# End-to-end suites: Debian's Chromium driven by playwright-core, and the real shell under Xvfb.
# Runs under its own virtual display when none is there.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${QINGSUN_E2E_XVFB:-}" ]; then
  export QINGSUN_E2E_XVFB=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
shopt -s nullglob
files=(tests/e2e/*.test.ts)
if ((${#files[@]} == 0)); then echo "no end-to-end tests"; exit 0; fi
export QINGSUN_E2E_STRICT=1
exec node --import tsx --test --test-concurrency=1 "${files[@]}"
