#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A double click on a preset list, as a file manager makes it: after an install into a fresh
# prefix, xdg-open finds the list's MIME type and the menu entry that opens it, which starts
# Tobermix with the list; the main window then carries the list's name. Runs under Xvfb.
# Usage: open_from_file_manager.sh CMAKE BUILD_DIR WORK_DIR
set -euo pipefail
if [ -z "${TOBERMIX_E2E_INNER:-}" ]; then
    export TOBERMIX_E2E_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$@"
fi
CMAKE=$1 BUILD_DIR=$2 WORK_DIR=$3
. "$(dirname "$0")/install_to.sh"
export XDG_RUNTIME_DIR=$WORK_DIR/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy

# One pad, from the installed demo sounds, so the list opens without a message.
sound=$(ls "$PREFIX"/lib/tobermix/Demo\ Sounds/* | head -1)
list="$WORK_DIR/Friday show.tbmx"
{
    printf '\xef\xbb\xbfTobermix 0.3.0.8.0 beta\r\na0b3c0d8e0\r\nf0g3h0i2 - data file version\r\n'
    printf '%s\r\n' "$sound"
    for _ in $(seq 9); do printf '\r\n'; done
} >"$list"

xdg-open "$list" >"$WORK_DIR/xdg-open.log" 2>&1 &
opener=$!
win=""
for _ in $(seq 100); do
    win=$(xdotool search --name "^Friday show\.tbmx - Tobermix v\. 0\.3 beta$" 2>/dev/null |
        head -1 || true)
    [ -n "$win" ] && break
    sleep 0.2
done
if [ -z "$win" ]; then
    echo "FAIL: no window titled 'Friday show.tbmx - Tobermix v. 0.3 beta'; windows up:"
    xdotool search --name . getwindowname %@ 2>/dev/null | sort -u || true
    cat "$WORK_DIR/xdg-open.log"
    # No wait for xdg-open: it may be waiting for a program whose window went unnoticed, which
    # ends with the X server when xvfb-run closes it.
    exit 1
fi
# xdg-open returns when the program it started ends.
pid=$(xdotool getwindowpid "$win")
program=$(readlink -f "/proc/$pid/exe" || true)
kill "$pid"
wait "$opener" || true
echo "ok: xdg-open started $program with the list"

# The installed demo list, opened from the root folder as a file manager opens it: its relative
# lines are found beside it and every pad holds its sound (the list log says so).
demo="$PREFIX/lib/tobermix/Tobermix 0308 beta Demo List.tbmx"
(cd / && QT_LOGGING_RULES="tobermix.lists=true" xdg-open "$demo" >"$WORK_DIR/demo.log" 2>&1) &
opener=$!
loaded="" win=""
for _ in $(seq 100); do
    grep -q "tobermix.lists: 10 of 10 pads hold a file" "$WORK_DIR/demo.log" && loaded=1
    win=$(xdotool search --name "^Tobermix 0308 beta Demo List\.tbmx - Tobermix v\. 0\.3 beta$" \
        2>/dev/null | head -1 || true)
    [ -n "$loaded" ] && [ -n "$win" ] && break
    sleep 0.2
done
[ -n "$win" ] && kill "$(xdotool getwindowpid "$win")"
wait "$opener" || true
if [ -z "$loaded" ] || [ -z "$win" ]; then
    echo "FAIL: the demo list opened from / did not fill all ten pads:"
    cat "$WORK_DIR/demo.log"
    exit 1
fi
echo "ok: the installed demo list opened from / fills all ten pads"
