"""What the benchmarks compare trackweld with: the exact ffmpeg argument lists a run used (from its debug log),
run one after another by a plain bash loop."""
import json
import os

FFMPEG = "/usr/bin/ffmpeg"


def argument_lists(debug_log):
    marker = "ffmpeg args: "
    return [json.loads(line.split(marker, 1)[1]) for line in debug_log.splitlines() if marker in line]


def write_bash_loop(folder, lists):
    lists_folder = os.path.join(folder, "lists")
    os.makedirs(lists_folder, exist_ok=True)
    for i, args in enumerate(lists):
        with open(os.path.join(lists_folder, f"{i:04d}"), "wb") as f:
            f.write(b"".join(arg.encode() + b"\0" for arg in args))
    script = os.path.join(folder, "plain_loop.sh")
    with open(script, "w") as f:
        f.write(f"""#!/bin/bash
set -e
for list in '{lists_folder}'/*; do
  mapfile -d '' -t args < "$list"
  '{FFMPEG}' "${{args[@]}}" > /dev/null 2> /dev/null
done
""")
    return script
