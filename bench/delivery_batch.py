#!/usr/bin/env python3
"""A season's dubbing delivery through TrackWeld against the same ffmpeg commands run by hand.

Generates 40 episodes (10 s clips with their own French audio) and 80 dubbed tracks (ep_ru.m4a, ep_en.m4a),
builds the plan of "one file per video": each episode with Russian (default) and English (0.5 s later) as new
tracks and the original kept, into MP4. Measures, side by side in one run, `trackweld invoke execute_plan` (with
its output check) against a bash loop that starts the same ffmpeg with the identical argument lists (taken from
TrackWeld's own debug log), and reports the median of the paired ratios.

Usage: bench/delivery_batch.py [--trackweld build/trackweld] [--pairs 5] [--episodes 40]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from execute_plan_overhead import (FFMPEG, HERE, AUDIO_PROBE, VIDEO_PROBE, argument_lists, environment,  # noqa: E402
                                   file_entry, run_trackweld, write_bash_loop)


def generate(folder, episodes):
    made = []
    for k in range(episodes):
        video = os.path.join(folder, f"ep{k + 1:02d}.mp4")
        subprocess.run([FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=10",
                        "-f", "lavfi", "-i", f"sine=frequency={300 + k * 10}:duration=10", "-c:v", "libx264",
                        "-preset", "ultrafast", "-c:a", "aac", "-metadata:s:a:0", "language=fre", "-shortest", video],
                       check=True)
        tracks = []
        for language in ("ru", "en"):
            track = os.path.join(folder, f"ep{k + 1:02d}_{language}.m4a")
            subprocess.run([FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i",
                            f"sine=frequency={500 + k * 10}:duration=10", "-c:a", "aac", "-b:a", "128k", track],
                           check=True)
            tracks.append(track)
        made.append((video, tracks))
    return made


def build_plan(plan_id, episodes, out_folder):
    operations = []
    for i, (video, (ru, en)) in enumerate(episodes):
        filename = os.path.basename(video)
        tracks = [
            {"audio": file_entry(f"ru{i}", ru, AUDIO_PROBE), "audioAction": {"type": "copy"}, "language": "rus",
             "title": "Russian", "offsetMs": 0, "default": True},
            {"audio": file_entry(f"en{i}", en, AUDIO_PROBE), "audioAction": {"type": "copy"}, "language": "eng",
             "title": "English", "offsetMs": 500, "default": False},
        ]
        operations.append({
            "id": f"op-{i}", "taskId": "task-1", "taskIndex": 0, "operationIndexInTask": i, "operationIndexInPlan": i,
            "source": {"video": file_entry(f"v{i}", video, VIDEO_PROBE), "audio": tracks[0]["audio"]},
            "output": {"folder": out_folder, "filename": filename, "fullPath": os.path.join(out_folder, filename),
                       "container": "mp4"},
            "durationMode": "longest", "longestExtensionMode": "natural", "effectiveDurationSec": 10.5,
            "cutAtSec": None, "videoAction": {"type": "copy"}, "audioAction": {"type": "copy"},
            "audioTracks": tracks, "originalAudio": [{"index": 0, "audioAction": {"type": "copy"}}],
            "keepNonAudioStreams": True, "status": "queued"})
    count = len(operations)
    return {"id": plan_id, "schemaVersion": "1.0", "createdAt": "2026-05-10T12:00:00.000Z", "settingsSnapshot": {},
            "tasksSnapshot": [], "operations": operations,
            "totals": {"tasks": 1, "enabledTasks": 1, "operations": count, "estTotalDurationSec": 10.5 * count},
            "warnings": [], "errors": [], "status": "idle"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trackweld", default=os.path.join(HERE, "..", "build", "trackweld"))
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--episodes", type=int, default=40)
    options = parser.parse_args()
    trackweld = os.path.abspath(options.trackweld)

    with tempfile.TemporaryDirectory(prefix="trackweld-bench-") as folder:
        home = os.path.join(folder, "home")
        os.makedirs(home)
        episodes = generate(folder, options.episodes)
        plan = build_plan("bench-delivery", episodes, os.path.join(folder, "out"))

        _, debug_log = run_trackweld(trackweld, plan, environment(home, "debug"))
        lists = argument_lists(debug_log)
        if len(lists) != options.episodes or not debug_log.count("success=" + str(options.episodes)):
            sys.exit(f"the warm-up run did not deliver every episode:\n{debug_log[-3000:]}")
        loop = write_bash_loop(folder, lists)

        ratios, ours, theirs = [], [], []
        for pair in range(options.pairs):
            def plain():
                started = time.monotonic()
                subprocess.run(["/bin/bash", loop], check=True)
                return time.monotonic() - started
            if pair % 2 == 0:
                t_ours, _ = run_trackweld(trackweld, plan, environment(home))
                t_plain = plain()
            else:
                t_plain = plain()
                t_ours, _ = run_trackweld(trackweld, plan, environment(home))
            ours.append(t_ours)
            theirs.append(t_plain)
            ratios.append(t_ours / t_plain)
            print(f"pair {pair + 1}: trackweld {t_ours:.3f} s, bash loop {t_plain:.3f} s, ratio {t_ours / t_plain:.4f}")
        print(f"{options.episodes}-episode delivery ({2 * options.episodes} new tracks, originals kept): median ratio "
              f"trackweld / bash loop = {statistics.median(ratios):.4f}; median times {statistics.median(ours):.3f} s / "
              f"{statistics.median(theirs):.3f} s")


if __name__ == "__main__":
    main()
