#!/usr/bin/env python3
"""What the output check costs beside the operation it checks.

Makes a 60 s 1280x720 H.264 video and a 60 s AAC audio, plans one copy/copy operation of them and measures,
side by side in one run: the time TrackWeld's output check of that operation takes (from its own debug line,
"output check of ... took N us", so TrackWeld's start and the ffmpeg lookup are not counted) and the wall time
of the plain ffmpeg run with the identical argument list (taken from the same debug log). Reports the median of
the paired shares check / operation, and the medians of both.

Usage: bench/output_check_cost.py [--trackweld build/trackweld] [--pairs 7] [--seconds 60]
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

FFMPEG = "/usr/bin/ffmpeg"
FFPROBE = "/usr/bin/ffprobe"
HERE = os.path.dirname(os.path.abspath(__file__))


def generate(folder, seconds):
    video = os.path.join(folder, "clip.mp4")
    audio = os.path.join(folder, "dub.m4a")
    subprocess.run([FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size=1280x720:rate=25:duration={seconds}",
                    "-f", "lavfi", "-i", f"sine=frequency=300:duration={seconds}", "-c:v", "libx264", "-preset", "ultrafast",
                    "-b:v", "4M", "-c:a", "aac", "-shortest", video], check=True)
    subprocess.run([FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", f"sine=frequency=500:duration={seconds}",
                    "-c:a", "aac", "-b:a", "192k", audio], check=True)
    return video, audio


def probe(trackweld, command, path, env):
    done = subprocess.run([trackweld, "invoke", command, json.dumps({"args": {"path": path}})], capture_output=True,
                          text=True, env=env, check=True)
    return json.loads(done.stdout)


def file_entry(entry_id, path, probe_record):
    name = os.path.basename(path)
    stem, ext = os.path.splitext(name)
    return {"id": entry_id, "path": path, "filename": name, "stem": stem, "ext": ext[1:], "probe": probe_record,
            "status": "ready", "addedAtMs": 1765000000000}


def build_plan(plan_id, video, audio, video_probe, audio_probe, out_folder):
    effective = min(video_probe["durationSec"], audio_probe["durationSec"])
    operation = {
        "id": "op-0", "taskId": "task-1", "taskIndex": 0, "operationIndexInTask": 0, "operationIndexInPlan": 0,
        "source": {"video": file_entry("v0", video, video_probe), "audio": file_entry("a0", audio, audio_probe)},
        "output": {"folder": out_folder, "filename": "out.mp4", "fullPath": os.path.join(out_folder, "out.mp4"),
                   "container": "mp4"},
        "durationMode": "shortest", "longestExtensionMode": "natural", "effectiveDurationSec": effective,
        "videoAction": {"type": "copy"}, "audioAction": {"type": "copy"}, "keepNonAudioStreams": True,
        "status": "queued"}
    return {"id": plan_id, "schemaVersion": "1.0", "createdAt": "2026-05-10T12:00:00.000Z", "settingsSnapshot": {},
            "tasksSnapshot": [], "operations": [operation],
            "totals": {"tasks": 1, "enabledTasks": 1, "operations": 1, "estTotalDurationSec": effective},
            "warnings": [], "errors": [], "status": "idle"}


def environment(home):
    env = dict(os.environ, HOME=home, TRACKWELD_LOG="debug")
    env.pop("XDG_CONFIG_HOME", None)
    return env


def checked_run(trackweld, plan, env):
    """Runs the plan; returns (check seconds, ffmpeg argument list)."""
    done = subprocess.run([trackweld, "invoke", "execute_plan", "-", "--events"],
                          input=json.dumps({"args": {"plan": plan}}), text=True, capture_output=True, env=env)
    if done.returncode != 0 or "success=1 " not in done.stderr:
        sys.exit(f"the checked run did not succeed ({done.returncode}): {done.stderr[-3000:]}")
    if '"status":"passed"' not in done.stderr:
        sys.exit(f"the output check did not pass: {done.stderr[-3000:]}")
    took = re.search(r"output check of .* took (\d+) us", done.stderr)
    marker = "ffmpeg args: "
    args = [json.loads(line.split(marker, 1)[1]) for line in done.stderr.splitlines() if marker in line]
    if not took or len(args) != 1:
        sys.exit("no check timing or argument list in the debug log")
    return int(took.group(1)) / 1e6, args[0]


def plain_run(args):
    started = time.monotonic()
    subprocess.run([FFMPEG, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trackweld", default=os.path.join(HERE, "..", "build", "trackweld"))
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--seconds", type=int, default=60)
    options = parser.parse_args()
    trackweld = os.path.abspath(options.trackweld)

    with tempfile.TemporaryDirectory(prefix="trackweld-bench-") as folder:
        home = os.path.join(folder, "home")
        os.makedirs(home)
        env = environment(home)
        video, audio = generate(folder, options.seconds)
        video_probe = probe(trackweld, "probe_video", video, env)
        audio_probe = probe(trackweld, "probe_audio", audio, env)
        plan = build_plan("bench-check", video, audio, video_probe, audio_probe, os.path.join(folder, "out"))
        size_mb = os.path.getsize(video) / 1e6

        # Warm-up: the page cache, the tool checks, the argument list.
        _, args = checked_run(trackweld, plan, env)

        shares, checks, operations = [], [], []
        for pair in range(options.pairs):
            # Alternate which side goes first, so drift on a busy machine hits both alike.
            if pair % 2 == 0:
                check, _ = checked_run(trackweld, plan, env)
                operation = plain_run(args)
            else:
                operation = plain_run(args)
                check, _ = checked_run(trackweld, plan, env)
            checks.append(check)
            operations.append(operation)
            shares.append(check / operation)
            print(f"pair {pair + 1}: check {check * 1000:.2f} ms, plain ffmpeg {operation * 1000:.0f} ms, "
                  f"share {check / operation * 100:.2f} %")
        print(f"{options.seconds} s copy/copy operation ({size_mb:.0f} MB video): median output check share = "
              f"{statistics.median(shares) * 100:.2f} % of the operation (goal <= 10 %); median check "
              f"{statistics.median(checks) * 1000:.2f} ms, median plain ffmpeg {statistics.median(operations) * 1000:.0f} ms")
        started = time.monotonic()
        subprocess.run([FFPROBE, "-version"], stdout=subprocess.DEVNULL, check=True)
        print(f"for scale: one 'ffprobe -version' (the start of the program alone) {(time.monotonic() - started) * 1000:.0f} ms")


if __name__ == "__main__":
    main()
