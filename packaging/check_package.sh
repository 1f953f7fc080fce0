#!/usr/bin/env bash
# The packaging test (CTest "packaging"): installs the built tree into a
# temporary prefix, validates the desktop entry and the AppStream metadata,
# builds the Debian package and runs the programs from both.
# Usage: check_package.sh <build folder> <application id> <version>
set -euo pipefail
BUILD=$1 APP_ID=$2 VERSION=$3

fail() { echo "packaging: $*" >&2; exit 1; }
for tool in desktop-file-validate appstreamcli cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || fail "$tool is missing - scripts/install-deps installs it"
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PREFIX=$WORK/prefix

echo "== cmake --install into $PREFIX"
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
for file in bin/varnmoor bin/varnmoor-cli "share/applications/$APP_ID.desktop" \
  "share/icons/hicolor/scalable/apps/$APP_ID.svg" "share/metainfo/$APP_ID.metainfo.xml"; do
  [[ -e $PREFIX/$file ]] || fail "not installed: $file"
done

echo "== desktop-file-validate and appstreamcli validate"
desktop-file-validate "$PREFIX/share/applications/$APP_ID.desktop"
appstreamcli validate --no-net "$PREFIX/share/metainfo/$APP_ID.metainfo.xml"
grep -q "^Icon=$APP_ID\$" "$PREFIX/share/applications/$APP_ID.desktop" || fail "the desktop entry names another icon"

echo "== the installed programs answer without a display"
[[ $("$PREFIX/bin/varnmoor-cli" --version) == "varnmoor-cli $VERSION" ]] || fail "varnmoor-cli --version: unexpected answer"
[[ $(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$PREFIX/bin/varnmoor" --version) == "varnmoor $VERSION" ]] ||
  fail "varnmoor --version: unexpected answer"

echo "== cpack -G DEB"
(cd "$WORK" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/package" >/dev/null)
DEB=$(ls "$WORK"/package/varnmoor_"$VERSION"_*.deb 2>/dev/null | head -n 1)
[[ -n $DEB ]] || fail "no varnmoor_${VERSION}_*.deb was built"
DEPENDS=$(dpkg-deb --field "$DEB" Depends)
echo "Depends: $DEPENDS"
for library in libqt6widgets6 libqt6gui6 libqt6core6 libssl3 libc6; do
  [[ $DEPENDS == *"$library"* ]] || fail "the package does not depend on $library"
done
CONTENTS=$(dpkg-deb --contents "$DEB")
for file in usr/bin/varnmoor usr/bin/varnmoor-cli "usr/share/applications/$APP_ID.desktop" \
  "usr/share/icons/hicolor/scalable/apps/$APP_ID.svg" "usr/share/metainfo/$APP_ID.metainfo.xml"; do
  [[ $CONTENTS == *" ./$file"* ]] || fail "the package lacks $file"
done
dpkg-deb -x "$DEB" "$WORK/root"
[[ $("$WORK/root/usr/bin/varnmoor-cli" --version) == "varnmoor-cli $VERSION" ]] || fail "packaged varnmoor-cli does not run"
echo "packaging: $(basename "$DEB") $(du -h "$DEB" | cut -f1) - all checks passed"
