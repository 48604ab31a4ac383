# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the packaging tests: installs the build into a fresh prefix, as a user or a package
# would, and makes the prefix the only place the desktop looks for data, so nothing the machine
# already has (an installed Tobermix, another MIME type for *.tbmx) can answer in its place.
# Needs: CMAKE BUILD_DIR WORK_DIR. Sets: PREFIX.
PREFIX=$WORK_DIR/prefix
rm -rf "$WORK_DIR"
mkdir -p "$WORK_DIR/home/data" "$WORK_DIR/home/config"
"$CMAKE" --install "$BUILD_DIR" --prefix "$PREFIX" >"$WORK_DIR/install.log"
export XDG_DATA_DIRS=$PREFIX/share XDG_DATA_HOME=$WORK_DIR/home/data
export XDG_CONFIG_DIRS=$WORK_DIR/home/config XDG_CONFIG_HOME=$WORK_DIR/home/config
export HOME=$WORK_DIR/home
# No session bus: the installed program must start, not hand its start to a Tobermix the
# desktop runs.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$WORK_DIR/no-bus-here
# xdg-utils then takes its generic way: the shared MIME database and the menu entries.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
export PATH=$PREFIX/bin:$PATH
update-mime-database "$PREFIX/share/mime"
update-desktop-database "$PREFIX/share/applications"
