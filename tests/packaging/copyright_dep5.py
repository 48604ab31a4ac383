#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The package's copyright file as a strict DEP-5 reader takes it: every paragraph parses, and
every licence a Files paragraph names has its text, in that paragraph or a License paragraph.
Debian's python3-debian reads it, so this runs under Debian's own Python.

Usage: copyright_dep5.py COPYRIGHT_FILE
"""
import sys

from debian.copyright import Copyright

with open(sys.argv[1], encoding="utf-8") as f:
    copyright = Copyright(f, strict=True)
given = {p.license.synopsis for p in copyright.all_license_paragraphs()}
named = {p.license.synopsis for p in copyright.all_files_paragraphs() if not p.license.text}
missing = named - given
if missing:
    sys.exit("no licence text for: " + ", ".join(sorted(missing)))
print("ok: %d Files paragraphs, licences %s" %
      (len(list(copyright.all_files_paragraphs())),
       ", ".join(sorted({p.license.synopsis for p in copyright.all_files_paragraphs()}))))
