#!/usr/bin/env bash
# Installs what is missing: Debian packages through apt-get (with sudo when not root), then the npm
# packages pinned in package-lock.json. Safe to run again; does nothing when everything is present.
# Never asks a question (CI has no standard input).
#
#   scripts/deps.sh run    what building and running the workbench need (./run)
#   scripts/deps.sh test   that, plus what the suites need (./test): GoogleTest, minisign, a virtual
#                          display and window tools, Chromium for the end-to-end tests
set -euo pipefail
cd "$(dirname "$0")/.."

# Building the interface and the shell, and running it: the window needs GTK and WebKitGTK (pulled
# in by their -dev packages), a font with Chinese glyphs, since the whole interface is Chinese, and
# one with the few emoji it shows (the pin of the nine-grid).
RUN_PACKAGES=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libsodium-dev libcurl4-openssl-dev
  nlohmann-json3-dev
  fonts-noto-cjk fonts-noto-color-emoji
  nodejs npm
)
# Only the suites: the shell's unit tests (GoogleTest; minisign signs their packages), the window
# tests under a virtual display (Xvfb, xauth, xdotool, xwininfo/xprop, ImageMagick) and the
# interface in Debian's Chromium.
TEST_PACKAGES=(
  libgtest-dev minisign brotli
  xvfb xauth xdotool x11-utils imagemagick
  chromium
)

case "${1:-}" in
  run) packages=("${RUN_PACKAGES[@]}") ;;
  test) packages=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *)
    echo "usage: scripts/deps.sh run|test" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  case "$p" in
    # A Node.js from elsewhere (as on the development machines) is as good as Debian's.
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "[deps] installing Debian packages: ${missing[*]}"
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then
    # sudo may ask for a password at a terminal; without one (CI) it must not wait for input.
    if [ -t 0 ]; then SUDO=(sudo); else SUDO=(sudo -n); fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -q </dev/null
  "${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "[deps] Node.js 20 or newer is needed (found $(node --version))" >&2
  exit 1
fi

# npm ci only when the installed tree is missing or older than the lock file. Both commands need
# the whole tree: the interface is built with Vite, and the simulated engine runs through tsx.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "[deps] npm ci"
  npm ci --no-audit --no-fund </dev/null
fi
