#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Keys from other programs through the desktop portal, as on a Wayland desktop: a private
# session bus carries Debian's real xdg-desktop-portal frontend, which finds a small test
# backend of org.freedesktop.impl.portal.GlobalShortcuts (shortcuts_backend.py) through a
# .portal file in XDG_DESKTOP_PORTAL_DIR meant for XDG_CURRENT_DESKTOP=testdesktop. The program
# runs as a Wayland client of a headless weston, where it can grab no keys, with "Fire the pads
# from other programs" on and pad 3's key changed to Ctrl+Shift+F3 in its settings. It must bind
# pad-1 ... pad-10 and stop-all with their descriptions and keys as preferred triggers, take the
# desktop's trigger descriptions, and sound pad 3, once, when the desktop activates pad-3.
# Usage: portal_keys.sh PROGRAM OUTPUT_DIR [FRONTEND]
set -euo pipefail
program=$1
out=$(realpath -m "$2")
frontend=${3:-/usr/libexec/xdg-desktop-portal}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -rf "$out/portal.raw" "$out/portal-config" "$out/portals" "$out/portal-backend.log" \
    "$out/portal-bus-address"

failure_shot=$out/portal-failure.png
. "$here/x_session.sh"
# No X display is used: nothing here may reach one.
unset DISPLAY

python3 "$here/tone_pads.py" make "$(dirname "$program")/Tobermix 0308 beta Demo List.tbmx" "$out"
export XDG_RUNTIME_DIR=$(mktemp -d)
cleanup() {
    kill ${app:-} ${wm:-} ${portal:-} ${backend:-} ${bus:-} 2>/dev/null || true
    # The frontend started the document portal, whose mount there goes with the bus.
    rm -rf "$XDG_RUNTIME_DIR" 2>/dev/null || true
}
trap cleanup EXIT

dbus-daemon --session --nofork --print-address=3 3>"$out/portal-bus-address" \
    2>"$out/portal-bus.log" &
bus=$!
address_written() { grep -q "^unix:.*guid=" "$out/portal-bus-address"; }
wait_for "the private session bus" address_written
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$out/portal-bus-address")
on_bus() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}

backend_name=org.freedesktop.impl.portal.desktop.tobermixtest
# Debian's own Python, which python3-dbus and python3-gi belong to, whatever python3 is first
# on PATH.
/usr/bin/python3 "$here/shortcuts_backend.py" $backend_name "$out/portal-backend.log" \
    >"$out/portal-backend.out" 2>&1 &
backend=$!
wait_for "the test backend on the bus" on_bus $backend_name

mkdir -p "$out/portals"
printf '[portal]\nDBusName=%s\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=testdesktop\n' \
    $backend_name >"$out/portals/test.portal"
XDG_DESKTOP_PORTAL_DIR=$out/portals XDG_CURRENT_DESKTOP=testdesktop "$frontend" --replace \
    --verbose >"$out/portal-frontend.log" 2>&1 &
portal=$!
wait_for "the portal frontend on the bus" on_bus org.freedesktop.portal.Desktop
gdbus introspect --session --dest org.freedesktop.portal.Desktop \
    --object-path /org/freedesktop/portal/desktop | grep -q "org.freedesktop.portal.GlobalShortcuts" ||
    fail "the frontend offers no GlobalShortcuts: it did not take the test backend"

weston --backend=headless-backend.so --shell=kiosk-shell.so --socket=tobermix-portal \
    --idle-time=0 >"$out/portal-weston.log" 2>&1 &
wm=$!
wait_for "weston to take clients" test -S "$XDG_RUNTIME_DIR/tobermix-portal"

mkdir -p "$out/portal-config/tobermix"
printf '[Keys]\nFireFromOtherPrograms=true\nPad3=Ctrl+Shift+F3\n' \
    >"$out/portal-config/tobermix/tobermix.conf"
XDG_CONFIG_HOME=$out/portal-config WAYLAND_DISPLAY=tobermix-portal QT_QPA_PLATFORM=wayland \
    QT_LOGGING_RULES="tobermix.lists=true;tobermix.keys.info=true" \
    TOBERMIX_AUDIO=sdl SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/portal.raw" \
    "$program" "$out/tones.tbmx" >"$out/portal-program.log" 2>&1 &
app=$!
logged() { grep -qF "$1" "$out/portal-program.log"; }
wait_for "the list to fill the pads under Wayland" logged "tobermix.lists: 10 of 10 pads hold a file"
wait_for "the desktop's answer to the binding" logged "portal bound stop-all to"

# What the program asked the desktop for, and what it heard back.
for expected in "bound pad-1 Fire pad 1|CTRL+ALT+1" "bound pad-3 Fire pad 3|CTRL+SHIFT+F3" \
    "bound pad-10 Fire pad 10|CTRL+ALT+0" "bound stop-all Stop all pads|CTRL+ALT+minus"; do
    grep -qxF "$expected" "$out/portal-backend.log" || fail "the backend never saw: $expected"
done
[ "$(grep -c '^bound ' "$out/portal-backend.log")" -eq 11 ] || fail "not 11 shortcuts bound"
logged "portal bound pad-3 to CTRL+SHIFT+F3 (test desktop)" ||
    fail "the program did not take the trigger description"

pressed=$(gdbus call --session --dest $backend_name --object-path /org/freedesktop/portal/desktop \
    --method org.tobermix.ShortcutsTest.Press pad-3)
[ "$pressed" = "(uint32 1,)" ] || fail "the backend had no session with pad-3 ($pressed)"
wait_for "pad 3 to sound" python3 "$here/tone_pads.py" ended "$out/portal.raw" 3 1
logged "portal activated pad-3" || fail "the program did not log the activation"
python3 "$here/tone_pads.py" check "$out/portal.raw" "3=1" || fail "the captured sound"
echo "ok: the portal bound the keys and its activation of pad-3 sounded pad 3"
