#!/usr/bin/env python3
"""A season's dubbing delivery through TrackWeld against the same ffmpeg commands run by hand.

Generates 40 short episodes (H.264 with their own AAC track) and 80 dubbed tracks (ep01_ru.wav, ep01_en.wav, ...),
probes every file with `trackweld invoke probe_video|probe_audio`, and has the UI's own planner
(ui/scripts/make-plan.mjs) build the plan: "Match by name", "One file per video", "Keep original audio", the English
tracks 250 ms late. The plan runs through `trackweld invoke execute_plan`; the argument lists it gives ffmpeg are
taken from its debug log and run again by a plain bash loop. Both sides run in turn, in one run, and the median of
the paired ratios is printed.

Usage: bench/dubbing_batch.py [--trackweld build/trackweld] [--episodes 40] [--pairs 5] [--seconds 3]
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
ROOT = os.path.dirname(HERE)


def generate(folder, episodes, seconds):
    videos, audios = [], []
    for n in range(1, episodes + 1):
        ep = f"ep{n:02d}"
        video = os.path.join(folder, f"{ep}.mov")
        subprocess.run([FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc=size=320x180:rate=25:duration={seconds}",
                        "-f", "lavfi", "-i", f"sine=frequency={200 + n}:duration={seconds}", "-map", "0:v", "-map", "1:a",
                        "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-metadata:s:a:0", "language=jpn", video],
                       check=True)
        videos.append(video)
        for language, frequency in (("ru", 500), ("en", 700)):
            audio = os.path.join(folder, f"{ep}_{language}.wav")
            subprocess.run([FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", f"sine=frequency={frequency + n}:duration={seconds}",
                            "-c:a", "pcm_s16le", audio], check=True)
            audios.append(audio)
    return videos, audios


def probe(trackweld, command, path, env):
    done = subprocess.run([trackweld, "invoke", command, json.dumps({"args": {"path": path}})], text=True,
                          capture_output=True, env=env)
    if done.returncode != 0:
        sys.exit(f"{command} {path} failed: {done.stdout}{done.stderr[-1000:]}")
    return json.loads(done.stdout)


def make_plan(trackweld, videos, audios, env):
    files = lambda paths, command, offset=None: [
        {"path": p, "probe": probe(trackweld, command, p, env), **(offset(p) if offset else {})} for p in paths]
    late_english = lambda p: {"offsetMs": 250} if p.endswith("_en.wav") else {}
    plan_input = {
        "tasks": [{"videos": files(videos, "probe_video"), "audios": files(audios, "probe_audio", late_english)}],
        "formula": ["video", "separator", "language"],
        "settings": {"pairing": "by_name", "outputFiles": "per_video", "keepOriginalAudio": True},
        "now": "2026-05-10T12:00:00Z",
    }
    done = subprocess.run(["node", os.path.join(ROOT, "ui", "scripts", "make-plan.mjs"), "--invoke-args"],
                          input=json.dumps(plan_input), text=True, capture_output=True)
    if done.returncode != 0:
        sys.exit(f"make-plan failed ({done.returncode}): {done.stderr[-2000:]}")
    return done.stdout


def environment(home, log_level="warn"):
    env = dict(os.environ, HOME=home, TRACKWELD_LOG=log_level)
    env.pop("XDG_CONFIG_HOME", None)
    return env


def run_trackweld(trackweld, invoke_args, env):
    started = time.monotonic()
    done = subprocess.run([trackweld, "invoke", "execute_plan", "-"], input=invoke_args, text=True, capture_output=True, env=env)
    elapsed = time.monotonic() - started
    if done.returncode != 0:
        sys.exit(f"trackweld failed ({done.returncode}): {done.stdout[-2000:]}{done.stderr[-2000:]}")
    return elapsed, done.stdout, done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trackweld", default=os.path.join(ROOT, "build", "trackweld"))
    parser.add_argument("--episodes", type=int, default=40)
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=3)
    options = parser.parse_args()
    trackweld = os.path.abspath(options.trackweld)

    with tempfile.TemporaryDirectory(prefix="trackweld-dubbing-bench-") as folder:
        home = os.path.join(folder, "home")
        media = os.path.join(folder, "season")
        os.makedirs(home)
        os.makedirs(media)
        videos, audios = generate(media, options.episodes, options.seconds)
        invoke_args = make_plan(trackweld, videos, audios, environment(home))
        plan = json.loads(invoke_args)["args"]["plan"]
        operations = plan["operations"]
        tracks = sum(len(op.get("audioTracks", [])) for op in operations)
        if len(operations) != options.episodes or tracks != 2 * options.episodes:
            sys.exit(f"the planner made {len(operations)} operations with {tracks} tracks")

        # Warm-up, and the exact argument lists TrackWeld gives ffmpeg.
        _, _, debug_log = run_trackweld(trackweld, invoke_args, environment(home, "debug"))
        if f"success={options.episodes}" not in debug_log:
            sys.exit("the warm-up run did not succeed on every operation:\n" + debug_log[-3000:])
        lists = argument_lists(debug_log)
        if len(lists) != options.episodes:
            sys.exit(f"expected {options.episodes} argument lists in the debug log, found {len(lists)}")
        loop = write_bash_loop(folder, lists)

        ratios, ours, theirs = [], [], []
        for pair in range(options.pairs):
            def plain():
                started = time.monotonic()
                subprocess.run(["/bin/bash", loop], check=True)
                return time.monotonic() - started
            # Alternate which side goes first, so drift on a busy machine hits both alike.
            if pair % 2 == 0:
                t_ours = run_trackweld(trackweld, invoke_args, environment(home))[0]
                t_plain = plain()
            else:
                t_plain = plain()
                t_ours = run_trackweld(trackweld, invoke_args, environment(home))[0]
            ours.append(t_ours)
            theirs.append(t_plain)
            ratios.append(t_ours / t_plain)
            print(f"pair {pair + 1}: trackweld {t_ours:.3f} s, bash loop {t_plain:.3f} s, ratio {t_ours / t_plain:.4f}")
        print(f"dubbing batch, {options.episodes} episodes, {tracks} tracks (+{options.episodes} originals kept): "
              f"median ratio trackweld / bash loop = {statistics.median(ratios):.4f}; median times "
              f"{statistics.median(ours):.3f} s / {statistics.median(theirs):.3f} s")


if __name__ == "__main__":
    main()
