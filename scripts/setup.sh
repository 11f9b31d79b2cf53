#!/usr/bin/env bash
# Installs every Debian package the helper, its tests and its benchmarks need, then builds.
# Idempotent: packages already present are skipped, the build is incremental.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # core libraries
  nlohmann-json3-dev libutf8proc-dev libsimdjson-dev
  # X11 desktop backend
  libx11-dev libxext-dev libxtst-dev libxrandr-dev libxres-dev libxcomposite-dev libxfixes-dev libxi-dev
  libx11-xcb-dev libxcb-randr0-dev libxcb-res0-dev libxcb-xtest0-dev
  # accessibility, imaging, recognition, browser bridge
  libatspi2.0-dev libglib2.0-dev libspng-dev libdeflate-dev libturbojpeg0-dev libpixman-1-dev zlib1g-dev
  libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-eng tesseract-ocr-kor
  libboost-dev
  # the private desktop and the tools tests and benchmarks compare with or read from
  xvfb openbox x11-utils x11-xserver-utils xclip wmctrl xdotool scrot maim imagemagick
  dbus dbus-x11 at-spi2-core libgtk-3-dev python3-pyatspi python3-pil python3-pyqt5 ffmpeg
  chromium fonts-dejavu-core fonts-noto-cjk
  # the window managers the desktop tests and the window list benchmark run under, beside openbox
  xfwm4 metacity icewm i3-wm
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node runs the MCP end-to-end tests; a Node that came from elsewhere (with its own npm) is kept.
command -v npm >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The official MCP SDK client for the MCP end-to-end tests, exactly as the lockfile pins it.
if [ ! -d tests/mcp/node_modules ] || [ tests/mcp/package-lock.json -nt tests/mcp/node_modules ]; then
  (cd tests/mcp && npm ci --no-audit --no-fund --loglevel=error)
fi

# ccache with the tree as its base lets a fresh clone reuse objects compiled in another one.
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build
