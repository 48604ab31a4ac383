#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Ten pads that each sound one pure tone, so a capture tells which pads played and how often.

  tone_pads.py make DEMO_LIST OUT_DIR   writes pad1.wav .. pad10.wav and tones.tbmx
  tone_pads.py check CAPTURE PADS       PADS like "1,2,3,6=1": the pads that must have sounded,
                                        "=N" asking for exactly N starts; all others must not
  tone_pads.py runs CAPTURE PAD         how long each sounding of PAD lasted, in seconds
  tone_pads.py started CAPTURE PAD N    succeeds once PAD has begun to sound N times
  tone_pads.py ended CAPTURE PAD N      succeeds once PAD has sounded N times and is quiet
"""
import array
import math
import sys
import wave

RATE = 48000
BLOCK = 960  # 20 ms at the capture rate
LONG_PAD = 6
LONG_SECONDS = 3.0
SHORT_SECONDS = 0.5


def frequency(pad):
    return 300.0 + 150.0 * (pad - 1)


def make(demo_list, out_dir):
    for pad in range(1, 11):
        seconds = LONG_SECONDS if pad == LONG_PAD else SHORT_SECONDS
        count = int(seconds * RATE)
        frames = array.array("h", (int(9000 * math.sin(2 * math.pi * frequency(pad) * i / RATE))
                                   for i in range(count)))
        with wave.open(f"{out_dir}/pad{pad}.wav", "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(frames.tobytes())
    with open(demo_list, "rb") as f:
        header = f.read().split(b"\r\n")[:3]
    lines = header + [f"{out_dir}/pad{pad}.wav".encode() for pad in range(1, 11)]
    with open(f"{out_dir}/tones.tbmx", "wb") as f:
        f.write(b"\r\n".join(lines) + b"\r\n")


def block_powers(mono, freq):
    """Power of one frequency in each 20 ms block, Hann-windowed (Goertzel)."""
    window = [0.5 - 0.5 * math.cos(2 * math.pi * i / (BLOCK - 1)) for i in range(BLOCK)]
    coeff = 2 * math.cos(2 * math.pi * freq / RATE)
    powers = []
    for start in range(0, len(mono) - BLOCK + 1, BLOCK):
        s1 = s2 = 0.0
        for i in range(BLOCK):
            s0 = mono[start + i] * window[i] + coeff * s1 - s2
            s2, s1 = s1, s0
        powers.append(s1 * s1 + s2 * s2 - coeff * s1 * s2)
    return powers


def run_lengths(powers, threshold):
    """Lengths in blocks of the runs above threshold; a single block is a click, not a sound."""
    runs, length = [], 0
    for p in powers + [0.0]:
        if p > threshold:
            length += 1
        else:
            if length >= 2:
                runs.append(length)
            length = 0
    return runs


def starts(powers, threshold):
    return len(run_lengths(powers, threshold))


def read_mono(capture):
    samples = array.array("f")
    with open(capture, "rb") as f:
        samples.frombytes(f.read())
    return [samples[i] + samples[i + 1] for i in range(0, len(samples) - 1, 2)]


def runs(capture, pad):
    mono = read_mono(capture)
    powers = block_powers(mono, frequency(pad))
    loudest = max(powers, default=0.0)
    for length in run_lengths(powers, loudest * 0.05) if loudest > 0.0 else []:
        print(f"{length * BLOCK / RATE:.2f}")


def pad_runs(capture, pad):
    """The pad's runs in blocks, and whether it still sounds at the end of the capture."""
    powers = block_powers(read_mono(capture), frequency(pad))
    loudest = max(powers, default=0.0)
    if loudest <= 0.0:
        return [], False
    threshold = loudest * 0.05
    # Three quiet blocks (60 ms) after a run: it is over, not a gap between two periods.
    return run_lengths(powers, threshold), any(p > threshold for p in powers[-3:])


def started(capture, pad, count):
    return len(pad_runs(capture, pad)[0]) >= count


def ended(capture, pad, count):
    found, sounding = pad_runs(capture, pad)
    return len(found) >= count and not sounding


def check(capture, wanted):
    mono = read_mono(capture)
    print(f"captured {len(mono) / RATE:.2f} s")
    powers = {pad: block_powers(mono, frequency(pad)) for pad in range(1, 11)}
    loudest = max(max(p, default=0.0) for p in powers.values())
    if loudest <= 0.0:
        print("silence")
        return False
    threshold = loudest * 0.05
    expected = {}
    for item in wanted.split(","):
        pad, _, count = item.partition("=")
        expected[int(pad)] = int(count) if count else None
    ok = True
    for pad in range(1, 11):
        n = starts(powers[pad], threshold)
        want = expected.get(pad, 0)
        good = n == want if want is not None else n >= 1
        print(f"pad {pad}: {n} start(s), wanted {'some' if want is None else want}"
              f"{'' if good else '  <-- wrong'}")
        ok = ok and good
    return ok


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "runs":
        runs(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] in ("started", "ended"):
        done = started if sys.argv[1] == "started" else ended
        sys.exit(0 if done(sys.argv[2], int(sys.argv[3]), int(sys.argv[4])) else 1)
    else:
        sys.exit(0 if check(sys.argv[2], sys.argv[3]) else 1)
