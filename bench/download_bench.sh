#!/usr/bin/env bash
# First-launch download under load: peak resident memory of `trackweld invoke start_ffmpeg_download` while it
# streams and hashes a 100 MB archive from a loopback HTTPS server (against a 1 MB archive: it must stay flat),
# and the speed of its SHA-256 step against `sha256sum` on the same file, measured side by side in one run.
#
#   bench/download_bench.sh [path/to/trackweld]      (default: build/trackweld)
#
# Needs python3 (the loopback server), openssl (its certificate) and /usr/bin/time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
trackweld=${1:-$here/build/trackweld}
[[ -x $trackweld ]] || { echo "build trackweld first (cmake --build build --target trackweld)" >&2; exit 1; }
runs=3

work=$(mktemp -d /tmp/trackweld-download-bench-XXXXXX)
server_pid=
cleanup() { [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# A test authority and a certificate for 127.0.0.1.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" \
  -days 1 -subj "/CN=TrackWeld bench CA" -addext basicConstraints=critical,CA:TRUE 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/server.key" -out "$work/server.csr" \
  -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$work/ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -out "$work/server.pem" -days 1 -extfile "$work/ext" 2>/dev/null

# Archives: the two tools plus an incompressible payload, stored, so the archive is as big as the payload.
mkdir -p "$work/www"
python3 - "$work/www" <<'PY'
import os, sys, zipfile
tool = b"#!/bin/sh\necho 'ffmpeg version bench'\n"
for name, size in (("small.zip", 1 << 20), ("big.zip", 100 * 1000 * 1000)):
    with zipfile.ZipFile(os.path.join(sys.argv[1], name), "w", zipfile.ZIP_STORED) as z:
        z.writestr("ffmpeg", tool)
        z.writestr("ffprobe", tool.replace(b"ffmpeg", b"ffprobe"))
        with z.open("payload.bin", "w", force_zip64=True) as out:
            left = size
            while left:
                block = os.urandom(min(left, 1 << 20))
                out.write(block)
                left -= len(block)
PY

# The loopback server: plain static files over TLS, on 127.0.0.1 only, ended by the trap.
python3 - "$work" >"$work/port" 2>"$work/server.log" <<'PY' &
import functools, http.server, ssl, sys
work = sys.argv[1]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=work + "/www")
handler.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(work + "/server.pem", work + "/server.key")
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
server_pid=$!
for _ in $(seq 50); do [[ -s $work/port ]] && break; sleep 0.1; done
port=$(cat "$work/port")

now_us() { echo "${EPOCHREALTIME/./}"; }

# One download; prints "<peak RSS KiB> <microseconds from 'verifying' to 'extracting'>".
download() {  # $1 = archive name
  local archive=$work/www/$1 home
  home=$(mktemp -d "$work/home-XXXXXX")
  local verifying=0 extracting=0 line
  while IFS= read -r line; do
    case $line in
      *'"phase":"verifying"'*) verifying=$(now_us) ;;
      *'"phase":"extracting"'*) extracting=$(now_us) ;;
    esac
  done < <(HOME=$home XDG_CONFIG_HOME= SSL_CERT_FILE=$work/ca.pem TRACKWELD_LOG=warn \
    TRACKWELD_FFMPEG_ARCHIVE_URL=https://127.0.0.1:$port/$1 \
    TRACKWELD_FFMPEG_ARCHIVE_SHA256=$(sha256sum "$archive" | cut -d' ' -f1) \
    TRACKWELD_FFMPEG_ARCHIVE_SIZE=$(stat -c %s "$archive") \
    /usr/bin/time -f 'peak_rss_kib=%M' -o "$work/time" "$trackweld" invoke start_ffmpeg_download --events 2>&1 >/dev/null)
  grep -q '^peak_rss_kib=' "$work/time" || { echo "download of $1 failed" >&2; exit 1; }
  echo "$(sed -n 's/^peak_rss_kib=//p' "$work/time") $((extracting - verifying))"
  rm -rf "$home"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

small_rss=() big_rss=() ours_us=() sha256sum_us=()
for _ in $(seq $runs); do
  read -r rss _ < <(download small.zip); small_rss+=("$rss")
  read -r rss hash_us < <(download big.zip); big_rss+=("$rss"); ours_us+=("$hash_us")
  start=$(now_us); sha256sum "$work/www/big.zip" >/dev/null; sha256sum_us+=($(($(now_us) - start)))
done

small=$(printf '%s\n' "${small_rss[@]}" | median)
big=$(printf '%s\n' "${big_rss[@]}" | median)
ours=$(printf '%s\n' "${ours_us[@]}" | median)
theirs=$(printf '%s\n' "${sha256sum_us[@]}" | median)
echo "archive sizes: small $(stat -c %s "$work/www/small.zip") B, big $(stat -c %s "$work/www/big.zip") B; $runs runs, medians"
echo "peak RSS, 1 MB archive:   $small KiB"
echo "peak RSS, 100 MB archive: $big KiB (growth $((big - small)) KiB for 99 MB more data)"
echo "SHA-256 of the 100 MB archive: trackweld ${ours} us, sha256sum ${theirs} us"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "hashing speed / sha256sum speed: %.2f\n", b / a }'
