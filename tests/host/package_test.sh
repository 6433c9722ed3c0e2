#!/usr/bin/env bash
# Builds the Debian package from the build in BUILD_DIR into a temporary
# folder and checks it: lintian finds no errors, and the dependencies come
# from the libraries the program really links, and libcurl, which it loads.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
out=$(mktemp -d /tmp/quorvel-package-XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null || fail "cpack"
deb=$(echo "$out"/quorvel-rss_*.deb)
[ -f "$deb" ] || fail "no package in $out"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libcurl4; do
  grep -q "\b$library\b" <<<"$depends" || fail "no dependency on $library"
done
# libcurl is loaded while the program runs, not by the loader before main().
dpkg-deb -x "$deb" "$out/root"
if ldd "$out/root/usr/bin/quorvel-rss" | grep -q 'libcurl\.so'; then
  fail "the program links libcurl"
fi
lintian --fail-on error "$deb" || fail "lintian found errors"
echo "package $(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
