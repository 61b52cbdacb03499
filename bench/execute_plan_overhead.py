#!/usr/bin/env python3
"""What running a plan through TrackWeld costs over running ffmpeg directly.

Builds a 50-operation copy/copy plan on generated 10 s clips and measures, side by side in one run,
the wall time of `trackweld invoke execute_plan` with the default number of simultaneous operations
("auto": the usable cores, at most 4) and with one at a time, against a plain bash loop that starts the
same ffmpeg with the identical argument lists (taken from TrackWeld's own debug log) one after another.
Reports the median of the paired ratios (goals: auto <= 0.7, one at a time <= 1.02). Then runs a
100- and a 1,000-operation plan with 4 at once and reports the backend's peak resident memory (VmHWM)
in each, which should not grow with the plan's length. `--cpus 0,1` runs both sides under
`taskset -c 0,1`. The load average is printed before and after, since the machine may be shared.

Usage: bench/execute_plan_overhead.py [--trackweld build/trackweld] [--pairs 7] [--operations 50]
                                      [--memory-operations 1000] [--cpus LIST]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

from plain_runs import argument_lists, write_bash_loop

FFMPEG = "/usr/bin/ffmpeg"
HERE = os.path.dirname(os.path.abspath(__file__))


def generate(folder, clips):
    sources = []
    for k in range(clips):
        video = os.path.join(folder, f"clip {k}.mp4")
        audio = os.path.join(folder, f"voice {k}.m4a")
        subprocess.run([FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc=size=320x180:rate=25:duration=10",
                        "-f", "lavfi", "-i", f"sine=frequency={300 + k * 100}:duration=10", "-c:v", "libx264",
                        "-preset", "ultrafast", "-c:a", "aac", "-shortest", video], check=True)
        subprocess.run([FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", f"sine=frequency={500 + k * 50}:duration=10",
                        "-c:a", "aac", "-b:a", "128k", audio], check=True)
        sources.append((video, audio))
    return sources


def file_entry(entry_id, path, probe):
    name = os.path.basename(path)
    stem, ext = os.path.splitext(name)
    return {"id": entry_id, "path": path, "filename": name, "stem": stem, "ext": ext[1:], "probe": probe,
            "status": "ready", "addedAtMs": 1765000000000}


VIDEO_PROBE = {"durationSec": 10.0, "videoCodec": "h264", "fps": 25.0, "width": 320, "height": 180,
               "pixelFormat": "yuv420p", "hasSubtitles": False, "hasChapters": False, "attachedPics": 0,
               "hasDataStreams": False, "nonTimecodeDataStreams": 0, "attachmentStreams": 0}
AUDIO_PROBE = {"durationSec": 10.0, "codec": "aac", "sampleRate": 44100, "channels": 1}


def build_plan(plan_id, sources, count, out_folder, distinct_outputs=None, simultaneous=None):
    operations = []
    for i in range(count):
        video, audio = sources[i % len(sources)]
        filename = f"out {i % (distinct_outputs or count):04d}.mp4"
        operations.append({
            "id": f"op-{i}", "taskId": "task-1", "taskIndex": 0, "operationIndexInTask": i, "operationIndexInPlan": i,
            "source": {"video": file_entry(f"v{i}", video, VIDEO_PROBE), "audio": file_entry(f"a{i}", audio, AUDIO_PROBE)},
            "output": {"folder": out_folder, "filename": filename, "fullPath": os.path.join(out_folder, filename),
                       "container": "mp4"},
            "durationMode": "shortest", "longestExtensionMode": "natural", "effectiveDurationSec": 10.0,
            "videoAction": {"type": "copy"}, "audioAction": {"type": "copy"}, "keepNonAudioStreams": True,
            "status": "queued"})
    plan = {"id": plan_id, "schemaVersion": "1.0", "createdAt": "2026-05-10T12:00:00.000Z", "settingsSnapshot": {},
            "tasksSnapshot": [], "operations": operations,
            "totals": {"tasks": 1, "enabledTasks": 1, "operations": count, "estTotalDurationSec": 10.0 * count},
            "warnings": [], "errors": [], "status": "idle"}
    if simultaneous is not None:  # 0 is "auto"; left out, one at a time
        plan["simultaneousOperations"] = simultaneous
    return plan


PINNED = []  # ["taskset", "-c", LIST] with --cpus


def environment(home, log_level="warn"):
    env = dict(os.environ, HOME=home, TRACKWELD_LOG=log_level)
    env.pop("XDG_CONFIG_HOME", None)
    return env


def run_trackweld(trackweld, plan, env):
    started = time.monotonic()
    done = subprocess.run(PINNED + [trackweld, "invoke", "execute_plan", "-"],
                          input=json.dumps({"args": {"plan": plan}}), text=True, capture_output=True, env=env)
    elapsed = time.monotonic() - started
    if done.returncode != 0:
        sys.exit(f"trackweld failed ({done.returncode}): {done.stdout}{done.stderr[-2000:]}")
    return elapsed, done.stderr


def memory_kib(pid, field="VmRSS:"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1])
    return -1


def memory_run(trackweld, plan, env, count):
    """Resident memory after 1 %, half and 99 % of the operations, and the peak (VmHWM) at the last one."""
    child = subprocess.Popen(PINNED + [trackweld, "invoke", "execute_plan", "-", "--events"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
    child.stdin.write(json.dumps({"args": {"plan": plan}}))
    child.stdin.close()
    # taskset execs the program, so the pid is trackweld's either way.
    completed, samples, peak = 0, {}, -1
    early, late = max(1, count // 100), count - max(1, count // 100)
    for line in child.stderr:
        if '"trackweld://operation-completed"' in line:
            completed += 1
            if completed in (early, count // 2, late):
                samples[completed] = memory_kib(child.pid)
            if completed == count:
                peak = memory_kib(child.pid, "VmHWM:")
    child.wait()
    if completed != count:
        sys.exit(f"the memory run reported {completed} of {count} operations")
    return samples, peak


def load_average():
    return "load average " + " ".join(f"{v:.2f}" for v in os.getloadavg())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trackweld", default=os.path.join(HERE, "..", "build", "trackweld"))
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--operations", type=int, default=50)
    parser.add_argument("--memory-operations", type=int, default=1000)
    parser.add_argument("--cpus", help="run both sides under taskset -c CPUS")
    options = parser.parse_args()
    trackweld = os.path.abspath(options.trackweld)
    if options.cpus:
        PINNED.extend(["taskset", "-c", options.cpus])
    cores = json.loads(subprocess.run(PINNED + [trackweld, "invoke", "get_platform_info"], capture_output=True,
                                      text=True, check=True).stdout)["cores"]
    print(f"{os.cpu_count()} cores on the machine, {cores} usable"
          f"{' (taskset -c ' + options.cpus + ')' if options.cpus else ''}, so auto runs {min(cores, 4)} at once; "
          f"{load_average()}")

    with tempfile.TemporaryDirectory(prefix="trackweld-bench-") as folder:
        home = os.path.join(folder, "home")
        os.makedirs(home)
        sources = generate(folder, clips=2)
        out_folder = os.path.join(folder, "out")
        plan = build_plan("bench-plan", sources, options.operations, out_folder, simultaneous=0)
        one_at_a_time = build_plan("bench-plan", sources, options.operations, out_folder)

        # Warm-up, and the exact argument lists TrackWeld gives ffmpeg.
        _, debug_log = run_trackweld(trackweld, plan, environment(home, "debug"))
        lists = argument_lists(debug_log)
        if len(lists) != options.operations:
            sys.exit(f"expected {options.operations} argument lists in the debug log, found {len(lists)}")
        if not debug_log.count("success=" + str(options.operations)):
            sys.exit("the warm-up run did not succeed on every operation")
        loop = write_bash_loop(folder, lists)

        def plain():
            started = time.monotonic()
            subprocess.run(PINNED + ["/bin/bash", loop], check=True)
            return time.monotonic() - started

        sides = {"auto": lambda: run_trackweld(trackweld, plan, environment(home))[0],
                 "one": lambda: run_trackweld(trackweld, one_at_a_time, environment(home))[0],
                 "loop": plain}
        times = {name: [] for name in sides}
        ratios = {"auto": [], "one": []}
        for pair in range(options.pairs):
            # Turn the order round each round, so drift on a busy machine hits every side alike.
            names = list(sides)
            names = names[pair % 3:] + names[:pair % 3]
            measured = {name: sides[name]() for name in names}
            for name, t in measured.items():
                times[name].append(t)
            for name in ratios:
                ratios[name].append(measured[name] / measured["loop"])
            print(f"round {pair + 1}: trackweld auto {measured['auto']:.3f} s, one at a time {measured['one']:.3f} s, "
                  f"bash loop {measured['loop']:.3f} s; ratios {ratios['auto'][-1]:.3f} / {ratios['one'][-1]:.3f}")
        median = {name: statistics.median(values) for name, values in times.items()}
        print(f"{options.operations}-operation copy/copy plan, median ratios to the bash loop: auto "
              f"{statistics.median(ratios['auto']):.3f} (goal <= 0.7), one at a time "
              f"{statistics.median(ratios['one']):.3f} (goal <= 1.02); median times {median['auto']:.3f} s / "
              f"{median['one']:.3f} s / {median['loop']:.3f} s; {load_average()}")

        # Outputs are reused in turn so that the run does not fill the disk.
        peaks = {}
        for count in sorted({max(1, options.memory_operations // 10), options.memory_operations}):
            big = build_plan("bench-memory", sources, count, out_folder, distinct_outputs=20, simultaneous=4)
            samples, peaks[count] = memory_run(trackweld, big, environment(home), count)
            described = ", ".join(f"after {k} {v} KiB" for k, v in sorted(samples.items()))
            grew = samples[max(samples)] - samples[min(samples)]
            print(f"{count}-operation run, 4 at once: peak resident memory {peaks[count]} KiB (resident {described}; "
                  f"{grew:+d} KiB from the first to the last sample)")
        small, large = min(peaks), max(peaks)
        print(f"peak resident memory, {large} ÷ {small} operations (4 at once): {peaks[large] / peaks[small]:.3f} "
              f"(goal: flat, about 1.0); {load_average()}")


if __name__ == "__main__":
    main()
