#!/usr/bin/env bash
# Builds the Debian package with CPack and checks what it holds: the helper, its clipboard keeper
# and the licence, nothing else; the dependencies it declares; a version that is the helper's own.
# Usage: deb-contents.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/package/mirvane-helper_*.deb | head -1)
fail() { echo "deb-contents: $*" >&2; exit 1; }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = mirvane-helper ] || fail "package name is $(field Package)"
version=$("$build/MirvaneMacHelper" --version | sed 's/^MirvaneMacHelper //')
[ "$(field Version)" = "$version" ] || fail "package version $(field Version), helper $version"
depends=$(field Depends)
# Found by dpkg-shlibdeps from the linked libraries, and named for what is opened at run time.
for dependency in libc6 libx11-6 libatspi2.0-0 libspng0 libturbojpeg0 libtesseract5 tesseract-ocr-eng; do
  grep -qE "(^|, )$dependency( |,|$)" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' | sort)
expected=$(printf '%s\n' ./usr/bin/MirvaneMacHelper ./usr/bin/mirvane-browser-keeper ./usr/bin/mirvane-clipboard-keeper \
  ./usr/share/doc/mirvane-helper/copyright | sort)
[ "$contents" = "$expected" ] || fail "files: $contents"

# The packaged helper is the one built: it answers with the same version.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
[ "$("$unpacked/usr/bin/MirvaneMacHelper" --version)" = "MirvaneMacHelper $version" ] || fail "packaged --version"
echo "deb-contents: $(basename "$deb") holds the helper $version; Depends: $depends"
