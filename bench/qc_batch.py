#!/usr/bin/env python3
"""The QC stage's added time: a season's delivery with the delivery profile "EBU R128" and "Measure" against the same
season with "None".

Generates 40 short episodes (H.264 with their own AAC track) and a dub each (ep01_ru.wav, ...). Both sides do what
the UI does, through one `trackweld serve` reached as the page reaches it (its HTTP commands and its events), with
as many commands at once as the UI's "Simultaneous operations" on "auto" (the machine's cores, at most 4): probe
every file, have the UI's own planner (ui/scripts/make-plan.mjs) build the plan, run it with execute_plan. "Measure" also measures each dub at intake (analyze_audio) before planning, and
measures each output's new track and reads its size and SHA-256 (file_digest) as soon as its operation has
succeeded (its completed event), beside the run's other operations, as the UI does for the delivery report. The
sides run in turn, alternating which goes first; the median of the paired ratios is printed.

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
import threading
import time
import urllib.error
import urllib.request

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


class Backend:
    """One `trackweld serve` in its own HOME, reached as the page reaches it: POST /api/invoke/<command> with the
    token, events from /api/events (Server-Sent Events)."""

    def __init__(self, trackweld, env):
        self.process = subprocess.Popen([trackweld, "serve"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True, env=env)
        for line in self.process.stdout:
            if line.startswith("TrackWeld is serving on "):
                url = line.split("serving on ", 1)[1].strip()
                break
        else:
            sys.exit("trackweld serve did not start")
        self.base, self.token = url.split("/?token=")
        self.listeners = []
        self.events = urllib.request.urlopen(urllib.request.Request(
            f"{self.base}/api/events", headers={"X-TrackWeld-Token": self.token}))
        threading.Thread(target=self._read_events, daemon=True).start()

    def _read_events(self):
        name = None
        for raw in self.events:
            line = raw.decode("utf-8").rstrip("\n")
            if line.startswith("event:"):
                name = line[6:].strip()
            elif line.startswith("data:") and name is not None:
                payload = json.loads(line[5:].strip())
                for listener in list(self.listeners):
                    listener(name, payload)

    def invoke(self, command, args):
        request = urllib.request.Request(f"{self.base}/api/invoke/{command}", data=json.dumps(args).encode(),
                                         headers={"X-TrackWeld-Token": self.token, "Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=600) as response:
                return json.loads(response.read())
        except urllib.error.HTTPError as error:
            sys.exit(f"{command} {args} failed: {error.code} {error.read()[:1000]}")

    def close(self):
        self.process.terminate()
        self.process.wait()


def all_at_once(jobs):
    with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
        return list(pool.map(lambda job: job(), jobs))


def one_batch(backend, videos, audios, profile):
    started = time.monotonic()
    probes = all_at_once([lambda p=p: backend.invoke("probe_video", {"args": {"path": p}}) for p in videos] +
                         [lambda p=p: backend.invoke("probe_audio", {"args": {"path": p}}) for p in audios])
    plan_input = {
        "tasks": [{"videos": [{"path": p, "probe": probes[i]} for i, p in enumerate(videos)],
                   "audios": [{"path": p, "probe": probes[len(videos) + i]} for i, p in enumerate(audios)]}],
        "formula": ["video", "separator", "language"],
        "settings": {"pairing": "by_name", "deliveryProfile": profile, "loudness": "measure"},
        "now": "2026-05-10T12:00:00Z",
    }
    if profile != "none":
        measured = all_at_once([lambda p=p: backend.invoke("analyze_audio", {"args": {"path": p}}) for p in audios])
        plan_input["measurements"] = dict(zip(audios, measured))
    done = subprocess.run(["node", os.path.join(ROOT, "ui", "scripts", "make-plan.mjs"), "--invoke-args"],
                          input=json.dumps(plan_input), text=True, capture_output=True)
    if done.returncode != 0:
        sys.exit(f"make-plan failed ({done.returncode}): {done.stderr[-2000:]}")
    invoke_args = json.loads(done.stdout)
    outputs = [op["output"]["fullPath"] for op in invoke_args["args"]["plan"]["operations"]]
    if len(outputs) != len(videos):
        sys.exit(f"the planner made {len(outputs)} operations")
    # As the UI does: each output is measured and hashed as soon as its operation succeeded, beside the others.
    finished = threading.Event()
    summary = {}
    with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
        reads = []

        def on_event(name, payload):
            if name.endswith("operation-completed") and payload.get("status") == "success" and profile != "none":
                path = payload["outputPath"]
                reads.append(pool.submit(backend.invoke, "analyze_audio", {"args": {"path": path, "stream": 0}}))
                reads.append(pool.submit(backend.invoke, "file_digest", {"args": {"path": path}}))
            elif name.endswith("execution-completed"):
                summary.update(payload.get("summary", payload))
                finished.set()

        backend.listeners.append(on_event)
        backend.invoke("execute_plan", invoke_args)
        finished.wait(600)
        backend.listeners.remove(on_event)
        if summary.get("success") != len(outputs):
            sys.exit(f"the run did not succeed on every operation: {summary}")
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
        backend = Backend(trackweld, env)
        one_batch(backend, videos, audios, "r128")  # warm-up
        ratios, plain, measured = [], [], []
        for pair in range(options.pairs):
            order = ["none", "r128"] if pair % 2 == 0 else ["r128", "none"]
            times = {profile: one_batch(backend, videos, audios, profile) for profile in order}
            plain.append(times["none"])
            measured.append(times["r128"])
            ratios.append(times["r128"] / times["none"])
            print(f"pair {pair + 1}: EBU R128 + Measure {times['r128']:.3f} s, None {times['none']:.3f} s, "
                  f"ratio {ratios[-1]:.4f}")
        print(f"QC stage, {options.episodes} episodes of {options.seconds} s, {AT_ONCE} at once: median ratio "
              f"EBU R128 + Measure / None = {statistics.median(ratios):.4f}; median times "
              f"{statistics.median(measured):.3f} s / {statistics.median(plain):.3f} s")
        backend.close()


if __name__ == "__main__":
    main()
