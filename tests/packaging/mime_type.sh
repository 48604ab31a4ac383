#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# After an install, the desktop knows a preset list: the shared MIME database gives *.tbmx its
# type and icon, and that type opens in Tobermix.
# Usage: mime_type.sh CMAKE BUILD_DIR WORK_DIR
set -euo pipefail
CMAKE=$1 BUILD_DIR=$2 WORK_DIR=$3
. "$(dirname "$0")/install_to.sh"

fail() { echo "FAIL: $*"; exit 1; }
type=application/x-tobermix-preset-list

mkdir -p "$WORK_DIR/lists"
printf '\xef\xbb\xbfTobermix 0.3.0.8.0 beta\r\n' >"$WORK_DIR/lists/Friday show.tbmx"
printf 'written on another system\r\n' >"$WORK_DIR/lists/OLD SHOW.TBMX"
: >"$WORK_DIR/lists/empty.tbmx"
for list in "Friday show.tbmx" "OLD SHOW.TBMX" "empty.tbmx"; do
    got=$(xdg-mime query filetype "$WORK_DIR/lists/$list")
    [ "$got" = "$type" ] || fail "'$list' is '$got'"
done
printf 'not a list\n' >"$WORK_DIR/lists/notes.txt"
got=$(xdg-mime query filetype "$WORK_DIR/lists/notes.txt")
[ "$got" = text/plain ] || fail "a text file is '$got'"

got=$(xdg-mime query default "$type")
[ "$got" = io.github.tobermix.tobermix.desktop ] || fail "lists open in '$got'"
grep -qx 'Exec=tobermix %f' "$PREFIX/share/applications/io.github.tobermix.tobermix.desktop" ||
    fail "the menu entry does not hand the file over"

icon_name=${type//\//-}
for icon in scalable/mimetypes/$icon_name.svg 48x48/mimetypes/$icon_name.png; do
    [ -s "$PREFIX/share/icons/hicolor/$icon" ] || fail "no icon $icon"
done
grep -q "<mediatype>$type</mediatype>" "$PREFIX/share/metainfo/"*.metainfo.xml ||
    fail "the AppStream metadata does not list the type"
echo "ok: *.tbmx is $type and opens with io.github.tobermix.tobermix.desktop"
