#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks what SDL's disk driver captured: 32-bit float stereo at 48 kHz. The output opens with
the program, so the capture starts with silence; times below count from the first sound, pad 1.
Pad 1 (a jingle) sounds alone first; then pad 2 (applause, a broadband noise) joins, which
multiplies the high-frequency energy. Both must be there."""
import array
import sys

RATE = 48000
samples = array.array("f")
with open(sys.argv[1], "rb") as f:
    samples.frombytes(f.read())
mono = [samples[i] + samples[i + 1] for i in range(0, len(samples) - 1, 2)]


onset = next((i for i, x in enumerate(mono) if abs(x) > 1e-3), 0)


def energies(start_s, end_s):
    part = mono[onset + int(start_s * RATE):onset + int(end_s * RATE)]
    if len(part) < 2:
        return 0.0, 0.0
    level = sum(x * x for x in part) / len(part)
    high = sum((part[i] - part[i - 1]) ** 2 for i in range(1, len(part))) / len(part)
    return level, high


print(f"captured {len(mono) / RATE:.2f} s, first sound at {onset / RATE:.2f} s")
alone_level, alone_high = energies(0.05, 0.45)
both_level, both_high = energies(0.9, 1.6)
print(f"pad 1 alone: level {alone_level:.5f}, high {alone_high:.6f}")
print(f"both pads:   level {both_level:.5f}, high {both_high:.6f}")
ok = alone_level > 1e-4 and both_level > 1e-4 and both_high > 3 * alone_high
sys.exit(0 if ok else 1)
