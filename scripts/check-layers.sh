#!/usr/bin/env bash
# Checks the backend's layers:
#   1. each folder includes headers only from the layers below its own (and from itself): core -> os -> ffmpeg ->
#      media -> download, execution, storage, host -> app -> serve, invoke, desktop, with assets (the page's files)
#      at the bottom beside core; folders of one layer do not include each other, and a folder of backend/ that no
#      layer holds fails until it is given one;
#   2. no source under backend/{core,os,ffmpeg,media,download,execution,storage,host,app,invoke} includes GTK, GDK,
#      GLib/GIO, WebKit, X11 or Boost.Beast; serve/ includes no GTK, GLib or WebKit;
#   3. with a build folder (default build/, or the first argument), no compile command of those files is given the
#      include folders of GTK, GLib or WebKit, which would mean a library they link hands them on.
# Prints each offending file and fails; prints nothing else on success but one line.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
cd "$here"

# Each layer's folders, bottom to top.
layers=("core assets" "os" "ffmpeg" "media" "download execution storage host" "app" "serve invoke desktop")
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

declare -A rank=()
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do rank[$folder]=$i; done
done
for dir in backend/*/; do
  folder=$(basename "$dir")
  [[ -n ${rank[$folder]+set} ]] || { echo "check-layers: backend/$folder is in no layer (give it one here)" >&2; failed=1; }
done
for folder in "${!rank[@]}"; do
  [[ -d backend/$folder ]] || continue
  while IFS= read -r hit; do
    [[ -n $hit ]] || continue
    [[ $hit =~ include[[:space:]]*\"([a-z_]+)/ ]] || continue
    included=${BASH_REMATCH[1]}
    [[ $included == "$folder" || -z ${rank[$included]+set} ]] && continue
    if ((rank[$included] >= rank[$folder])); then
      report "backend/$folder may not include backend/$included, which is not below it" <<<"$hit"
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "backend/$folder" || true)
done

for folder in "${lower[@]}"; do
  [[ -d backend/$folder ]] || continue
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
