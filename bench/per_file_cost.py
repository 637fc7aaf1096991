#!/usr/bin/env python3
"""Per-file cost of the command line against a plain ffmpeg loop.

Encodes the same short clips three ways, side by side in each round: a plain
ffmpeg loop with the program's own argument vector, korva-encoder-cli as a
queue (FILE arguments) and as a folder run (--source with an option only the
folder run honours), and one `run-item` process per clip of a plan made
beforehand (what each task of a scheduler's job array costs). Then two
encodes at once: the queue with --jobs 2 against the same plain commands run
two at a time.
Prints the median wall time of each and the ratios against their goal, then
counts the ffprobe processes each queued file starts (through a counting
wrapper) and how many of them lay on the serial path between two encodes.

    bench/per_file_cost.py BUILD_DIR [ROUNDS] [CLIPS] [SECONDS]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

GOAL_RATIO = 1.10
GOAL_JOBS2_RATIO = 1.05
GOAL_PROBES_PER_FILE = 3
GOAL_SERIAL_PROBES = 1


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, **kw).returncode


def make_clips(ffmpeg, folder, count, seconds):
    os.makedirs(folder, exist_ok=True)
    first = os.path.join(folder, "clip00.mp4")
    run([ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size=640x360:rate=30:duration={seconds}",
         "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}", "-c:v", "libx264", "-preset", "ultrafast",
         "-c:a", "aac", "-shortest", first])
    paths = [first]
    for i in range(1, count):
        path = os.path.join(folder, f"clip{i:02d}.mp4")
        shutil.copy(first, path)
        paths.append(path)
    return paths


def plain_vector(ffmpeg, src, out):
    # The vector the program builds for these settings (see its debug log).
    return [ffmpeg, "-y", "-i", src, "-map", "0:v:0?", "-map", "0:a?", "-c:v", "libx264", "-preset", "veryfast",
            "-crf", "28", "-c:a", "aac", "-b:a", "96k", "-ar", "48000", "-ac", "2", out]


def check_vectors(ffmpeg, ffprobe, out, seconds):
    """The output's probe and the short decode at its start, middle and end that the program runs on each output."""
    probe = [ffprobe, "-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", out]
    decode = [ffmpeg, "-hide_banner", "-nostdin", "-v", "error", "-nostats", "-progress", "pipe:1"]
    starts = [0.0] + ([seconds / 2, seconds - 1.0] if seconds > 2 else [])
    for start in starts:
        decode += (["-ss", f"{start:.3f}"] if start > 0 else []) + ["-t", "0.5", "-i", out]
    for i in range(len(starts)):
        decode += ["-map", f"{i}:v:0"]
    return [probe, decode + ["-f", "null", "-"]]


def program_folder(build, root, counting):
    """A folder with the command line and its tools; with `counting`, the tools log each start."""
    folder = os.path.join(root, "program-counting" if counting else "program")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(build, "bin", "korva-encoder-cli"), folder)
    for tool in ("ffmpeg", "ffprobe"):
        real = os.path.realpath(os.path.join(build, "bin", tool))
        target = os.path.join(folder, tool)
        if counting:
            log = os.path.join(root, "starts.log")
            with open(target, "w") as f:
                # Each start and end with its time and the file it is about: the
                # last argument (ffprobe's file, ffmpeg's output) and ffmpeg's input.
                f.write("#!/bin/sh\n"
                        "src=; prev=\n"
                        "for a; do [ \"$prev\" = -i ] && [ -z \"$src\" ] && src=$a; prev=$a; last=$a; done\n"
                        f"echo \"{tool} start $(date +%s.%N) $last $src\" >> '{log}'\n"
                        f"'{real}' \"$@\"\nstatus=$?\n"
                        f"echo \"{tool} end $(date +%s.%N) $last $src\" >> '{log}'\n"
                        "exit $status\n")
            os.chmod(target, 0o755)
        else:
            os.symlink(real, target)
    return folder


def cli_args(clips_folder, dest, mode, clips):
    settings = ["--set", "encoder=libx264", "--set", "preset=veryfast", "--set", "quality=28", "--dest", dest]
    if mode == "queue":
        return settings + clips
    if mode == "queue-j2":
        return ["--jobs", "2"] + settings + clips
    return settings + ["--set", "sanitize_subtitles=on", "--source", clips_folder]


def timed(cmd):
    start = time.perf_counter()
    status = run(cmd)
    return time.perf_counter() - start, status


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 10
    ffmpeg = os.path.realpath(os.path.join(build, "bin", "ffmpeg"))
    root = tempfile.mkdtemp(prefix="korva-bench-")
    try:
        clips_folder = os.path.join(root, "clips")
        clips = make_clips(ffmpeg, clips_folder, count, seconds)
        program = program_folder(build, root, False)
        cli = os.path.join(program, "korva-encoder-cli")
        ffprobe_tool = os.path.realpath(os.path.join(build, "bin", "ffprobe"))
        modes = ("plain", "queue", "folder", "run-item", "plain-j2", "queue-j2", "checked-j2")
        times = {mode: [] for mode in modes}
        for r in range(rounds):
            for mode in modes:
                dest = os.path.join(root, f"out-{mode}-{r}")
                os.makedirs(dest)
                if mode == "plain":
                    start = time.perf_counter()
                    for clip in clips:
                        run(plain_vector(ffmpeg, clip, os.path.join(dest, os.path.basename(clip))))
                    times[mode].append(time.perf_counter() - start)
                elif mode == "plain-j2":
                    # The same commands, two at a time (as xargs -P2 runs them).
                    start = time.perf_counter()
                    with ThreadPoolExecutor(2) as pool:
                        list(pool.map(lambda clip: run(plain_vector(ffmpeg, clip, os.path.join(
                            dest, os.path.basename(clip)))), clips))
                    times[mode].append(time.perf_counter() - start)
                elif mode == "checked-j2":
                    # What checking every output costs when it runs beside the
                    # encodes, as the program runs it: the same two at a time, each
                    # output's probe and short decode started as its encode ends.
                    with ThreadPoolExecutor(len(clips)) as checks:
                        def encode_then_check(clip):
                            out = os.path.join(dest, os.path.basename(clip))
                            run(plain_vector(ffmpeg, clip, out))
                            return checks.submit(lambda: [run(v) for v in check_vectors(ffmpeg, ffprobe_tool, out,
                                                                                           seconds)])
                        start = time.perf_counter()
                        with ThreadPoolExecutor(2) as pool:
                            pending = list(pool.map(encode_then_check, clips))
                        for done in pending:
                            done.result()
                        times[mode].append(time.perf_counter() - start)
                elif mode == "run-item":
                    plan = os.path.join(root, f"plan-{r}.jsonl")
                    if run([cli, "plan", "--out", plan] + cli_args(clips_folder, dest, "queue", clips)) != 0:
                        print("plan: the command line failed")
                        return 1
                    start = time.perf_counter()
                    for i in range(len(clips)):
                        if run([cli, "run-item", plan, str(i)]) != 0:
                            print(f"run-item {i}: the command line failed")
                            return 1
                    times[mode].append(time.perf_counter() - start)
                else:
                    elapsed, status = timed([cli] + cli_args(clips_folder, dest, mode, clips))
                    if status != 0:
                        print(f"{mode}: the command line failed with {status}")
                        return 1
                    times[mode].append(elapsed)
                shutil.rmtree(dest)
        plain = statistics.median(times["plain"])
        print(f"{count} clips of {seconds:g} s, 640x360, libx264 veryfast; median of {rounds} rounds")
        print(f"  plain ffmpeg loop: {plain:6.2f} s")
        ok = True
        for mode in ("queue", "folder", "run-item"):
            t = statistics.median(times[mode])
            ratio = t / plain
            ok = ok and ratio <= GOAL_RATIO
            print(f"  {mode:>8} run:      {t:6.2f} s   ratio {ratio:.3f} (goal <= {GOAL_RATIO:.2f}) "
                  f"{'ok' if ratio <= GOAL_RATIO else 'MISSED'}")
        # Each round's ratio against the reference run in the same round, then their median.
        pairs = (("queue", "plain", "--jobs 1 against the plain loop", GOAL_RATIO),
                 ("queue-j2", "plain-j2", "--jobs 2 against two plain commands at a time", GOAL_JOBS2_RATIO))
        print(f"  two plain commands at a time: {statistics.median(times['plain-j2']):6.2f} s")
        for mode, ref, what, goal in pairs:
            ratio = statistics.median(a / b for a, b in zip(times[mode], times[ref]))
            ok = ok and ratio <= goal
            print(f"  {what}: median ratio {ratio:.3f} (goal <= {goal:.2f}) {'ok' if ratio <= goal else 'MISSED'}")
        floor = statistics.median(a / b for a, b in zip(times["checked-j2"], times["plain-j2"]))
        beside = statistics.median(a / b for a, b in zip(times["queue-j2"], times["checked-j2"]))
        print(f"  two plain commands at a time with each output checked beside them (probe, short decode): "
              f"ratio {floor:.3f}; --jobs 2 against that: {beside:.3f}")

        # What one ffprobe costs here (mostly its own start: loading its
        # libraries), and the floor it sets: the output's probe has to end
        # before the next file may start, so every local run pays it serially.
        ffprobe = os.path.realpath(os.path.join(build, "bin", "ffprobe"))
        probe_times = []
        for _ in range(10):
            start = time.perf_counter()
            run([ffprobe, "-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", clips[0]])
            probe_times.append(time.perf_counter() - start)
        probe = statistics.median(probe_times)
        print(f"  one ffprobe here: {probe:.3f} s; with one per file between two encodes, "
              f"no local run can beat {(plain + count * probe) / plain:.3f}")

        # Counting run: every ffprobe and ffmpeg start and end, with times.
        counting = program_folder(build, root, True)
        for mode in ("queue", "folder"):
            log = os.path.join(root, "starts.log")
            if os.path.exists(log):
                os.remove(log)
            dest = os.path.join(root, f"out-count-{mode}")
            os.makedirs(dest)
            run([os.path.join(counting, "korva-encoder-cli")] + cli_args(clips_folder, dest, mode, clips))
            events = []
            with open(log) as f:
                for line in f:
                    parts = line.split()
                    events.append((float(parts[2]), parts[0], parts[1], parts[3], parts[4] if len(parts) > 4 else ""))
            events.sort()
            # Probes of the clips and their outputs (the start-up check of ffprobe is not a file's).
            probes = sum(1 for e in events if e[1] == "ffprobe" and e[2] == "start"
                         and (e[3].startswith(clips_folder) or e[3].startswith(dest)))
            # The serial path between two encodes: probes the run waited for after
            # one encode ended and before the next began, of the finished output or
            # of the next source. Background probes of later files do not count.
            encodes = [e for e in events if e[1] == "ffmpeg"]
            starts = [e for e in encodes if e[2] == "start"]
            ends = [e for e in encodes if e[2] == "end"]
            serial = []
            for k in range(len(starts) - 1):
                gap_from, gap_to = ends[k][0], starts[k + 1][0]
                output = os.path.join(dest, os.path.basename(starts[k][4]))
                wanted = {output, starts[k + 1][4]}
                n = 0
                for at, tool, what, path, _ in events:
                    if tool == "ffprobe" and what == "start" and gap_from <= at <= gap_to and path in wanted:
                        n += 1
                serial.append(n)
            per_file = probes / count
            worst = max(serial) if serial else 0
            ok = ok and per_file <= GOAL_PROBES_PER_FILE and worst <= GOAL_SERIAL_PROBES
            print(f"  {mode:>6} run: {per_file:.2f} ffprobe per file (goal <= {GOAL_PROBES_PER_FILE}), "
                  f"at most {worst} between two encodes (goal <= {GOAL_SERIAL_PROBES})")
        return 0 if ok else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
