#!/usr/bin/env bash
# Checks that the backend's lower layers stay free of the window toolkit and the HTTP server:
#   1. no source under backend/{core,os,ffmpeg,download,execution,storage,host,app,invoke} includes GTK, GDK, GLib/GIO,
#      WebKit, X11 or Boost.Beast; serve/ includes no GTK, GLib or WebKit;
#   2. with a build folder (default build/, or the first argument), no compile command of those files is given the
#      include folders of GTK, GLib or WebKit, which would mean a library they link hands them on.
# Prints each offending file and fails; prints nothing else on success but one line.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
cd "$here"

lower=(core os ffmpeg media download execution storage host app invoke)
toolkit='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](gtk/|gdk/|gdk-pixbuf/|glib|gio/|webkit|JavaScriptCore/|X11/|libsoup)'
beast='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]boost/beast'
failed=0

report() {  # file:line:text, why
  while IFS= read -r hit; do
    [[ -n $hit ]] || continue
    echo "check-layers: $hit  ($1)" >&2
    failed=1
  done
}

for folder in "${lower[@]}"; do
  [[ -d backend/$folder ]] || { echo "check-layers: backend/$folder is missing" >&2; failed=1; continue; }
  report "backend/$folder is below the window toolkit" < <(grep -rnE "$toolkit" "backend/$folder" || true)
  report "backend/$folder is below the HTTP server" < <(grep -rnE "$beast" "backend/$folder" || true)
done
report "backend/serve is no part of the window" < <(grep -rnE "$toolkit" backend/serve || true)

if [[ -f $build/compile_commands.json ]]; then
  report "compiled with the toolkit's include folders" < <(python3 - "$build/compile_commands.json" "$here" "${lower[@]}" serve <<'EOF'
import json, re, sys
path, root, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
toolkit = re.compile(r'-I\S*(gtk-3|webkit2gtk|glib-2\.0|gio-unix|libsoup)|-isystem\s*\S*(gtk-3|webkit2gtk|glib-2\.0|libsoup)')
for entry in json.load(open(path)):
    source = entry['file']
    for folder in folders:
        if source.startswith(f'{root}/backend/{folder}/'):
            command = entry.get('command') or ' '.join(entry.get('arguments', []))
            if toolkit.search(command):
                print(source[len(root) + 1:])
EOF
  )
fi

if ((failed)); then
  echo "check-layers: FAILED" >&2
  exit 1
fi
echo "check-layers: backend layers are clean"
