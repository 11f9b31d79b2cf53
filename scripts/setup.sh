#!/usr/bin/env bash
# Installs the Debian packages that are missing, then builds into build/.
#   setup.sh run    what the helper needs to build and run; builds the helper alone (scripts/run.sh)
#   setup.sh test   also what the tests, benchmarks and the package need; builds everything (the default)
# Idempotent: packages already present are skipped, the build is incremental. When packages are
# missing and no password can be asked for (standard input is not a terminal, as under an agent's
# host), it says what to install and exits instead of waiting on a prompt nobody sees.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-test}
case "$mode" in run | test) ;; *) echo "usage: setup.sh [run|test]" >&2; exit 2 ;; esac
interactive=0
[ -t 0 ] && interactive=1
# Nothing below reads the caller's input: under scripts/run.sh it holds the first requests.
exec </dev/null

RUN_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config
  # core libraries
  nlohmann-json3-dev libutf8proc-dev libsimdjson-dev
  libspng-dev libdeflate-dev libturbojpeg0-dev libpixman-1-dev zlib1g-dev
  # X11 desktop backend
  libx11-dev libxext-dev libxtst-dev libxrandr-dev libxres-dev libxcomposite-dev libxfixes-dev libxi-dev
  libx11-xcb-dev libxcb-randr0-dev libxcb-res0-dev libxcb-xtest0-dev
  # accessibility (the bus included), the browser bridge, text recognition, recording
  libatspi2.0-dev libglib2.0-dev at-spi2-core libboost-dev
  libtesseract-dev libleptonica-dev tesseract-ocr-eng tesseract-ocr-kor ffmpeg
  # the private desktop scripts/run.sh starts when there is no DISPLAY
  xvfb openbox x11-utils wmctrl dbus dbus-x11
  # the Wayland backend for wlroots compositors (protocol code generated at build time)
  libwayland-dev wayland-protocols libxkbcommon-dev
)
TEST_PACKAGES=(
  # compilers and frameworks of the tests, benchmarks and fuzzing
  clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
  # the fixture applications and the tools tests and benchmarks compare with or read from
  libgtk-3-dev python3-pyatspi python3-pil python3-pyqt5 gir1.2-gtk-4.0 python3-pyqt6
  x11-xserver-utils xclip xdotool scrot maim imagemagick tesseract-ocr
  chromium fonts-dejavu-core fonts-noto-cjk
  # real applications of each toolkit generation the element tests drive (GTK 3, GTK 4, Qt 5, Qt 6)
  mousepad gnome-calculator featherpad qt6ct
  # the window managers the desktop tests and the window list benchmark run under, beside openbox
  xfwm4 metacity icewm i3-wm
  # the headless sway of the Wayland desktop tests, and the Wayland tools they compare with
  sway grim wtype wayland-utils
)
PACKAGES=("${RUN_PACKAGES[@]}")
[ "$mode" = test ] && PACKAGES+=("${TEST_PACKAGES[@]}")

# One query for all: the run command asks this on every start.
declare -A installed=()
while read -r name state; do
  [ "$state" = ii ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
# Node runs the MCP end-to-end tests; a Node that came from elsewhere (with its own npm) is kept.
[ "$mode" = test ] && ! command -v npm >/dev/null && missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
  elif command -v sudo >/dev/null && [ "$interactive" = 1 ]; then
    SUDO=(sudo)
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    SUDO=(sudo -n)
  else
    echo "setup: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup: install them as root, then run this again:" >&2
    echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}" >&2
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The official MCP SDK client for the MCP end-to-end tests, exactly as the lockfile pins it.
if [ "$mode" = test ] &&
  { [ ! -d tests/mcp/node_modules ] || [ tests/mcp/package-lock.json -nt tests/mcp/node_modules ]; }; then
  (cd tests/mcp && npm ci --no-audit --no-fund --loglevel=error)
fi

# A build folder configured for another checkout (one copied, or a checkout moved) is refused by
# CMake: it starts afresh, and ccache gives the objects back.
if [ -f build/CMakeCache.txt ]; then
  configured=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' build/CMakeCache.txt)
  if [ "$configured" != "$PWD" ] && [ "$configured" != "$(pwd -P)" ]; then
    echo "setup: build/ was configured for $configured; starting it afresh" >&2
    rm -rf build
  fi
fi

# ccache keys objects by paths below the checkout and not by the build folder's own path, so a
# fresh clone elsewhere reuses the objects compiled here, debug information included (which then
# names the folder the object was first compiled in).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
targets=()
# A configured folder is configured again by the build itself when a CMake file changes.
configure=0
[ -f build/build.ninja ] || configure=1
if [ "$mode" = test ]; then
  options+=(-DMIRVANE_TESTS=ON)
  grep -q '^MIRVANE_TESTS:BOOL=ON$' build/CMakeCache.txt 2>/dev/null || configure=1
else
  # The helper alone; a build folder that already builds the tests keeps doing so.
  [ -f build/CMakeCache.txt ] || options+=(-DMIRVANE_TESTS=OFF)
  targets=(--target MirvaneMacHelper)
fi
[ "$configure" = 0 ] || cmake -S . -B build -G Ninja "${options[@]}" >/dev/null
cmake --build build "${targets[@]}"
