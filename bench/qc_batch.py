#!/usr/bin/env python3
"""The QC stage's added time: a season's delivery with the delivery profile "EBU R128" and "Measure" against the same
season with "None".

Generates 40 short episodes (H.264 with their own AAC track) and a dub each (ep01_ru.wav, ...). Both sides do what
the UI does, through `trackweld invoke`, with as many commands at once as the UI's "Simultaneous operations" on
"auto" (the machine's cores, at most 4): probe every file, have the UI's own planner (ui/scripts/make-plan.mjs) build
the plan, run it with execute_plan. "Measure" also measures each dub at intake (analyze_audio) before planning, and
measures each output's new track and reads its size and SHA-256 (file_digest) as soon as its operation has
succeeded (its completed event), beside the run's other operations, as the UI does for the delivery report. Each `trackweld invoke` is a process of its own (the UI reaches one running backend), so the ratio is
an upper bound. The sides run in turn, alternating which goes first; the median of the paired ratios is printed.

Usage: bench/qc_batch.py [--trackweld build/trackweld] [--episodes 40] [--pairs 3] [--seconds 20]
"""
import argparse
import concurrent.futures
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

FFMPEG = "/usr/bin/ffmpeg"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
AT_ONCE = min(4, os.cpu_count() or 1)


def generate(folder, episodes, seconds):
    videos, audios = [], []
    for n in range(1, episodes + 1):
        ep = f"ep{n:02d}"
        video = os.path.join(folder, f"{ep}.mov")
        subprocess.run([FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc=size=320x180:rate=25:duration={seconds}",
                        "-f", "lavfi", "-i", f"sine=frequency={200 + n}:duration={seconds}", "-map", "0:v", "-map", "1:a",
                        "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", video], check=True)
        audio = os.path.join(folder, f"{ep}_ru.wav")
        subprocess.run([FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"anoisesrc=color=pink:amplitude=0.2:duration={seconds}:seed={n}", "-ac", "2", "-ar", "48000",
                        "-c:a", "pcm_s16le", audio], check=True)
        videos.append(video)
        audios.append(audio)
    return videos, audios


def invoke(trackweld, command, args, env):
    done = subprocess.run([trackweld, "invoke", command, json.dumps({"args": args})], text=True, capture_output=True, env=env)
    if done.returncode != 0:
        sys.exit(f"{command} {args} failed: {done.stdout}{done.stderr[-1000:]}")
    return json.loads(done.stdout)


def all_at_once(jobs):
    with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
        return list(pool.map(lambda job: job(), jobs))


def one_batch(trackweld, videos, audios, profile, env):
    started = time.monotonic()
    probes = all_at_once([lambda p=p: invoke(trackweld, "probe_video", {"path": p}, env) for p in videos] +
                         [lambda p=p: invoke(trackweld, "probe_audio", {"path": p}, env) for p in audios])
    plan_input = {
        "tasks": [{"videos": [{"path": p, "probe": probes[i]} for i, p in enumerate(videos)],
                   "audios": [{"path": p, "probe": probes[len(videos) + i]} for i, p in enumerate(audios)]}],
        "formula": ["video", "separator", "language"],
        "settings": {"pairing": "by_name", "deliveryProfile": profile, "loudness": "measure"},
        "now": "2026-05-10T12:00:00Z",
    }
    if profile != "none":
        measured = all_at_once([lambda p=p: invoke(trackweld, "analyze_audio", {"path": p}, env) for p in audios])
        plan_input["measurements"] = dict(zip(audios, measured))
    done = subprocess.run(["node", os.path.join(ROOT, "ui", "scripts", "make-plan.mjs"), "--invoke-args"],
                          input=json.dumps(plan_input), text=True, capture_output=True)
    if done.returncode != 0:
        sys.exit(f"make-plan failed ({done.returncode}): {done.stderr[-2000:]}")
    outputs = [op["output"]["fullPath"] for op in json.loads(done.stdout)["args"]["plan"]["operations"]]
    if len(outputs) != len(videos):
        sys.exit(f"the planner made {len(outputs)} operations")
    # As the UI does: each output is measured and hashed as soon as its operation succeeded, beside the others.
    run = subprocess.Popen([trackweld, "invoke", "--events", "execute_plan", "-"], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    run.stdin.write(done.stdout)
    run.stdin.close()
    with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
        reads = []
        for line in run.stderr:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            payload = event.get("payload") or {}
            if profile != "none" and event.get("event") == "trackweld://operation-completed" and payload.get("status") == "success":
                path = payload["outputPath"]
                reads.append(pool.submit(invoke, trackweld, "analyze_audio", {"path": path, "stream": 0}, env))
                reads.append(pool.submit(invoke, trackweld, "file_digest", {"path": path}, env))
        if run.wait() != 0:
            sys.exit(f"execute_plan failed ({run.returncode}): {run.stdout.read()[-2000:]}")
        if profile != "none" and len(reads) != 2 * len(outputs):
            sys.exit(f"{len(reads) // 2} of {len(outputs)} outputs measured")
        for read in reads:
            read.result()
    for output in outputs:
        os.remove(output)
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trackweld", default=os.path.join(ROOT, "build", "trackweld"))
    parser.add_argument("--episodes", type=int, default=40)
    parser.add_argument("--pairs", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=20)
    options = parser.parse_args()
    trackweld = os.path.abspath(options.trackweld)
    with tempfile.TemporaryDirectory(prefix="trackweld-qc-bench-") as folder:
        home = os.path.join(folder, "home")
        media = os.path.join(folder, "season")
        os.makedirs(home)
        os.makedirs(media)
        env = dict(os.environ, HOME=home, TRACKWELD_LOG="warn")
        env.pop("XDG_CONFIG_HOME", None)
        videos, audios = generate(media, options.episodes, options.seconds)
        one_batch(trackweld, videos, audios, "r128", env)  # warm-up
        ratios, plain, measured = [], [], []
        for pair in range(options.pairs):
            order = ["none", "r128"] if pair % 2 == 0 else ["r128", "none"]
            times = {profile: one_batch(trackweld, videos, audios, profile, env) for profile in order}
            plain.append(times["none"])
            measured.append(times["r128"])
            ratios.append(times["r128"] / times["none"])
            print(f"pair {pair + 1}: EBU R128 + Measure {times['r128']:.3f} s, None {times['none']:.3f} s, "
                  f"ratio {ratios[-1]:.4f}")
        print(f"QC stage, {options.episodes} episodes of {options.seconds} s, {AT_ONCE} at once: median ratio "
              f"EBU R128 + Measure / None = {statistics.median(ratios):.4f}; median times "
              f"{statistics.median(measured):.3f} s / {statistics.median(plain):.3f} s")


if __name__ == "__main__":
    main()
