#!/usr/bin/env bash
# Installs the Debian package on a fresh Debian system and checks that the installed helper runs:
# a minimal Debian 12 made by debootstrap in a temporary folder, the package installed there with
# apt as a user would, then `MirvaneMacHelper --version` and a `hello` through `serve`.
# Usage (as root, with Debian's mirror reachable): check-deb.sh [path of mirvane-helper_*.deb]
# Without a path it builds the package from build/ (scripts/setup.sh test builds the folder).
# Takes a few minutes (the download of a minimal system and the helper's libraries); the test
# suite checks the package's contents only.
set -euo pipefail
cd "$(dirname "$0")/.."
mirror=${MIRROR:-http://deb.debian.org/debian}

deb=${1:-}
if [ -z "$deb" ]; then
  (cd build && cpack -G DEB >/dev/null)
  deb=$(ls -t build/package/mirvane-helper_*.deb | head -1)
fi
deb=$(realpath "$deb")

root=$(mktemp -d /tmp/mirvane-deb-check-XXXXXX)
chmod 755 "$root"  # apt downloads as its own user inside
cleanup() {
  mountpoint -q "$root/proc" && umount "$root/proc"
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

started=$(date +%s)
echo "check-deb: making a minimal Debian 12 in $root" >&2
debootstrap --variant=minbase bookworm "$root" "$mirror" >/dev/null
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
name=$(basename "$deb")

echo "check-deb: apt install ./$name" >&2
chroot "$root" env DEBIAN_FRONTEND=noninteractive sh -c \
  "apt-get update -qq && cd /tmp && apt install -y -qq --no-install-recommends ./$name >/dev/null"

version=$(chroot "$root" MirvaneMacHelper --version)
echo "check-deb: $version" >&2
answer=$(printf '%s\n' '{"jsonrpc":"2.0","method":"hello","id":1}' | chroot "$root" env -u DISPLAY MirvaneMacHelper serve)
echo "check-deb: hello answered $answer" >&2
expected='{"jsonrpc":"2.0","result":{"protocolVersion":1,"name":"MirvaneMacHelper","platform":"macos"},"id":1}'
[ "$answer" = "$expected" ] || { echo "check-deb: unexpected answer" >&2; exit 1; }
echo "check-deb: passed in $(($(date +%s) - started)) s" >&2
