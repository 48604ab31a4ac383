#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""How long the command line's remote commands take, from the command's start to its exit (the
running program has the action queued by then), with the real program on a private session bus.
For comparison, the window program's own start up to its answer to --version: what every remote
command would cost if `tobermix` loaded Qt Widgets and FFmpeg. Prints JSON lines like
tobermix-bench.

  bench/remote_commands.py BUILD_BIN [RUNS]
"""
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
TONE_PADS = HERE.parent / "tests" / "e2e" / "tone_pads.py"


def timed(command, env, runs, expect=0):
    times = []
    for _ in range(runs):
        # Commands a person fires, not a flood: the program has done with the last one.
        time.sleep(0.1)
        start = time.perf_counter()
        done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        times.append((time.perf_counter() - start) * 1000.0)
        if done.returncode != expect:
            sys.exit(f"{command}: status {done.returncode}: {done.stderr.decode()}")
    times.sort()
    return {
        "runs": runs,
        "median_ms": round(statistics.median(times), 2),
        "p95_ms": round(times[int(0.95 * (len(times) - 1))], 2),
        "max_ms": round(times[-1], 2),
    }


def main():
    bin_dir = pathlib.Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    front = str(bin_dir / "tobermix")
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, str(TONE_PADS), "make",
                        str(bin_dir / "Tobermix 0308 beta Demo List.tbmx"), tmp], check=True)
        runtime = pathlib.Path(tmp) / "runtime"
        runtime.mkdir(mode=0o700)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, text=True)
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.stdout.readline().strip(),
                   QT_QPA_PLATFORM="offscreen", TOBERMIX_AUDIO="sdl", SDL_AUDIODRIVER="dummy",
                   XDG_RUNTIME_DIR=str(runtime), XDG_CONFIG_HOME=str(pathlib.Path(tmp) / "config"))
        program = subprocess.Popen([front, str(pathlib.Path(tmp) / "tones.tbmx")], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 30
            while subprocess.run([front, "--stop-all"], env=env,
                                 stderr=subprocess.DEVNULL).returncode != 0:
                if time.monotonic() > deadline:
                    sys.exit("the program did not come up on the bus")
                time.sleep(0.1)
            time.sleep(1)  # the list is opened once the window is up
            figures = {
                "remote_press": timed([front, "--press", "3"], env, runs),
                "remote_stop_all": timed([front, "--stop-all"], env, runs),
            }
        finally:
            program.terminate()
            program.wait()
        figures["remote_not_running"] = timed([front, "--press", "3"], env, runs, expect=1)
        bus.terminate()
        bus.wait()
        figures["front_version"] = timed([front, "--version"], env, runs)
        figures["window_program_version"] = timed([str(bin_dir / "tobermix-gui"), "--version"],
                                                  env, runs)
    for name, figure in figures.items():
        print(json.dumps({"bench": name, **figure}))


if __name__ == "__main__":
    main()
