#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Lintian on the Debian package that cpack made in the build folder. Builds nothing itself: with
# no package, or one older than the program, it reports the test as skipped (77). Errors and
# warnings fail it; the informational tags left are printed (the README says why they stay).
# Usage: lintian.sh BUILD_DIR
set -euo pipefail
build=$1
deb=$(ls -t "$build"/tobermix_*.deb 2>/dev/null | head -1 || true)
if [ -z "$deb" ]; then
    echo "skipped: no package; make one with (cd $build && cpack -G DEB)"
    exit 77
fi
if [ "$build/bin/tobermix" -nt "$deb" ]; then
    echo "skipped: $deb is older than the program; make it again with cpack"
    exit 77
fi
echo "lintian $deb"
lintian --pedantic --fail-on error,warning,pedantic --display-info "$deb"
