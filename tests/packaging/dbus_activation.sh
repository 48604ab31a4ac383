#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# After an install, a launcher that asks the session bus for io.github.tobermix.tobermix (the
# desktop file is D-Bus activatable) starts the installed program through the service file
# installed beside it, and the program then answers the command line's remote commands.
# Usage: dbus_activation.sh CMAKE BUILD_DIR WORK_DIR
set -euo pipefail
CMAKE=$1 BUILD_DIR=$2 WORK_DIR=$3
. "$(dirname "$0")/install_to.sh"

fail() { echo "FAIL: $*"; exit 1; }
id=io.github.tobermix.tobermix
service=$PREFIX/share/dbus-1/services/$id.service
[ -s "$service" ] || fail "no service file $service"
grep -qx "Name=$id" "$service" || fail "the service file names another bus name"
grep -qx "Exec=$PREFIX/bin/tobermix" "$service" || fail "the service file starts '$(grep Exec "$service")'"
grep -qx 'DBusActivatable=true' "$PREFIX/share/applications/$id.desktop" ||
    fail "the menu entry is not D-Bus activatable"

# A private bus that looks for services in the install (install_to.sh points XDG_DATA_DIRS
# there); what it starts inherits its environment.
cat >"$WORK_DIR/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <servicedir>$PREFIX/share/dbus-1/services</servicedir>
</busconfig>
CONF
export XDG_RUNTIME_DIR=$WORK_DIR/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
QT_QPA_PLATFORM=offscreen TOBERMIX_AUDIO=sdl SDL_AUDIODRIVER=dummy \
    dbus-daemon --config-file="$WORK_DIR/session.conf" --nofork --print-address=3 \
    3>"$WORK_DIR/bus-address" >"$WORK_DIR/bus.log" 2>&1 &
bus=$!
program=
cleanup() { kill ${program:-} "$bus" 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 100); do
    grep -q guid= "$WORK_DIR/bus-address" 2>/dev/null && break
    sleep 0.1
done
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$WORK_DIR/bus-address")

# Nothing runs yet, and a remote command must not start it.
status=0
"$PREFIX/bin/tobermix" --stop-all 2>"$WORK_DIR/err" || status=$?
[ "$status" = 1 ] && [ "$(cat "$WORK_DIR/err")" = "Tobermix is not running" ] ||
    fail "--stop-all with nothing running: status $status, '$(cat "$WORK_DIR/err")'"

# What a desktop's launcher does for a D-Bus activatable entry.
gdbus call --session --timeout 60 --dest $id --object-path /io/github/tobermix/tobermix \
    --method org.freedesktop.Application.Activate "{}" >/dev/null || fail "activation: $(cat "$WORK_DIR/bus.log")"
program=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID $id | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p')
[ "$(readlink "/proc/$program/exe")" = "$PREFIX/lib/tobermix/tobermix-gui" ] ||
    fail "the bus started '$(readlink "/proc/$program/exe")'"
"$PREFIX/bin/tobermix" --stop-all || fail "the activated program does not answer --stop-all"
echo "ok: the bus started $PREFIX/lib/tobermix/tobermix-gui (pid $program) for $id"
