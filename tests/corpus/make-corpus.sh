#!/usr/bin/env bash
# Makes the media corpus of the format tests in OUTDIR: small videos and audios (2–4 s, 320×180) written by muxers
# and encoders that are not ffmpeg's own, so the product is tested on files as other tools write them:
#   GStreamer (gst-launch-1.0): qtmux, mp4mux, matroskamux, webmmux, mpegtsmux, oggmux, wavenc, aiffmux, wavpackenc;
#     encoders x264enc, vp8enc, voaacenc, lamemp3enc, flacenc, opusenc, vorbisenc;
#   x264 (the command-line encoder, raw H.264) muxed by mkvmerge with subtitles (SRT, ASS, PGS), chapters, a font
#     attachment, two audio tracks with languages and titles, and a variable frame rate from a timestamps file.
# ffmpeg writes only what none of these tools can: W64, AIFF-C, AC-3, E-AC-3 and CAF (no GStreamer muxer or encoder
# for them in Debian's packages).
#
# Usage: make-corpus.sh OUTDIR
# Idempotent: a file already in OUTDIR is kept. Each file is written under a hidden temporary name and renamed when
# whole, so a killed run leaves no half file behind. OUTDIR/manifest.json lists every file with what it holds.

# The pipelines are put together from words on purpose: their fragments are split where they are used.
# shellcheck disable=SC2046,SC2086
set -euo pipefail

if (($# != 1)); then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
out=$1
mkdir -p "$out"
out=$(cd "$out" && pwd)

for tool in gst-launch-1.0 mkvmerge x264 ffmpeg; do
  command -v "$tool" >/dev/null || { echo "make-corpus: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

# Partial files of runs that no longer exist (killed) are removed; those of a run still going are left alone.
for partial in "$out"/.partial.*; do
  [[ -e $partial ]] || continue
  pid=${partial#"$out"/.partial.}
  pid=${pid%%.*}
  kill -0 "$pid" 2>/dev/null || rm -f "$partial"
done

work=$(mktemp -d)
cleanup() {
  rm -rf "$work"
  rm -f "$out"/.partial.$$.*
}
trap cleanup EXIT

gst() { gst-launch-1.0 -q "$@" >/dev/null; }
ff() { ffmpeg -nostdin -v error -y "$@"; }

# produce NAME FUNCTION: unless OUTDIR/NAME exists, runs FUNCTION TMP (TMP keeps NAME's extension) and renames TMP
# to NAME once FUNCTION succeeds and TMP is not empty.
made=0
produce() {
  local name=$1 fn=$2
  [[ -s $out/$name ]] && return 0
  local tmp="$out/.partial.$$.$name"
  rm -f "$tmp"
  if ! "$fn" "$tmp" || [[ ! -s $tmp ]]; then
    echo "make-corpus: could not make $name" >&2
    rm -f "$tmp"
    exit 1
  fi
  mv -f "$tmp" "$out/$name"
  made=$((made + 1))
}

# Sources: a 320×180 test picture at 25 fps and a sine tone, SECONDS long.
video_src() { # SECONDS
  echo "videotestsrc num-buffers=$(($1 * 25)) pattern=smpte ! video/x-raw,width=320,height=180,framerate=25/1,format=I420"
}
audio_src() { # SECONDS RATE CHANNELS [FREQ]
  local buffers=$(($1 * 50)) per=$(($2 / 50))
  echo "audiotestsrc num-buffers=$buffers samplesperbuffer=$per freq=${4:-440} ! audio/x-raw,rate=$2,channels=$3"
}
H264="x264enc speed-preset=ultrafast key-int-max=25 ! h264parse"

# --- videos -------------------------------------------------------------------------------------------------------
# QuickTime by qtmux: H.264 + AAC, with a timecode track (timecodestamper's meta becomes a tmcd track).
v_mov() {
  gst $(video_src 3) ! timecodestamper ! $H264 ! qtmux name=m ! filesink location="$1" \
    $(audio_src 3 48000 2) ! audioconvert ! voaacenc ! aacparse ! m.
}
# MP4 and M4V by mp4mux: H.264 + AAC.
v_mp4() {
  gst $(video_src 3) ! $H264 ! mp4mux name=m ! filesink location="$1" \
    $(audio_src 3 44100 2) ! audioconvert ! voaacenc ! aacparse ! m.
}
v_m4v() {
  gst $(video_src 3) ! $H264 ! mp4mux name=m ! filesink location="$1" \
    $(audio_src 3 48000 1) ! audioconvert ! voaacenc ! aacparse ! m.
}
# Matroska by matroskamux: H.264 + Vorbis.
v_mkv() {
  gst $(video_src 3) ! $H264 ! matroskamux name=m ! filesink location="$1" \
    $(audio_src 3 48000 2) ! audioconvert ! vorbisenc ! m.
}
# WebM by webmmux: VP8 + Vorbis, and VP8 + Opus.
v_webm_vorbis() {
  gst $(video_src 3) ! vp8enc deadline=1 cpu-used=16 keyframe-max-dist=25 ! webmmux name=m ! filesink location="$1" \
    $(audio_src 3 48000 2) ! audioconvert ! vorbisenc ! m.
}
v_webm_opus() {
  gst $(video_src 3) ! vp8enc deadline=1 cpu-used=16 keyframe-max-dist=25 ! webmmux name=m ! filesink location="$1" \
    $(audio_src 3 48000 2) ! audioconvert ! opusenc ! m.
}
# MPEG-TS by mpegtsmux: .ts with H.264 + AAC; .m2ts (192-byte packets) with H.264 + MP3; .mts with H.264 + AAC.
v_ts() {
  gst $(video_src 3) ! $H264 ! mpegtsmux name=m ! filesink location="$1" \
    $(audio_src 3 48000 2) ! audioconvert ! voaacenc ! aacparse ! m.
}
v_m2ts() {
  gst $(video_src 3) ! $H264 ! mpegtsmux m2ts-mode=true name=m ! filesink location="$1" \
    $(audio_src 3 48000 2) ! audioconvert ! lamemp3enc ! mpegaudioparse ! m.
}
v_mts() {
  gst $(video_src 3) ! $H264 ! mpegtsmux m2ts-mode=true name=m ! filesink location="$1" \
    $(audio_src 3 48000 2) ! audioconvert ! voaacenc ! aacparse ! m.
}

# A PGS (Blu-ray bitmap) subtitle stream: one 64×16 box shown from 0.5 s to 2.0 s on a 320×180 picture. Written
# byte by byte, as no tool here encodes PGS.
pgs_segment() { # PTS_HEX8 TYPE_HEX2 PAYLOAD_HEX
  local payload=$3
  printf '5047%s00000000%s%04x%s' "$1" "$2" $((${#payload} / 2)) "$payload"
}
write_pgs() { # FILE
  local line='00c0400100 00' rle='' i
  line=${line// /}
  for ((i = 0; i < 16; i++)); do rle+=$line; done
  local hex=''
  # Display set 1 at 0.5 s (PTS 45000): composition (epoch start, one object at 128,150), window, palette, object, end.
  hex+=$(pgs_segment 0000afc8 16 '014000b4''10''0000''80''00''00''01''0000''00''00''0080''0096')
  hex+=$(pgs_segment 0000afc8 17 '01000080009600400010')
  hex+=$(pgs_segment 0000afc8 14 '000001eb8080ff')
  hex+=$(pgs_segment 0000afc8 15 "000000c0$(printf '%06x' $((4 + ${#rle} / 2)))00400010$rle")
  hex+=$(pgs_segment 0000afc8 80 '')
  # Display set 2 at 2.0 s (PTS 180000): an empty composition clears the box.
  hex+=$(pgs_segment 0002bf20 16 '014000b410000100000000')
  hex+=$(pgs_segment 0002bf20 17 '01000080009600400010')
  hex+=$(pgs_segment 0002bf20 80 '')
  # The hex digits as \xHH escapes, which printf %b turns into bytes.
  local escaped=''
  for ((i = 0; i < ${#hex}; i += 2)); do escaped+="\\x${hex:i:2}"; done
  printf '%b' "$escaped" >"$1"
}

# Matroska by mkvmerge from x264's raw H.264 (with B-frames) at a variable frame rate: 30 frames of 40 ms, then 30
# of 60 ms (3 s); two audio tracks with languages and titles (rus AAC, eng Vorbis); SRT, ASS and PGS subtitles;
# chapters; a font attachment.
v_mkvmerge() {
  local w=$work/mkvmerge
  mkdir -p "$w"
  gst-launch-1.0 -q $(video_src 3 | sed 's/num-buffers=75/num-buffers=60/') ! y4menc ! fdsink fd=1 \
    | x264 --quiet --preset veryfast --bframes 2 --keyint 30 --demuxer y4m -o "$w/video.264" - 2>/dev/null
  {
    echo '# timestamp format v2'
    local i t=0
    for ((i = 0; i < 60; i++)); do
      echo "$t"
      t=$((t + (i < 30 ? 40 : 60)))
    done
  } >"$w/ts.txt"
  gst $(audio_src 3 48000 2 330) ! audioconvert ! voaacenc ! aacparse ! audio/mpeg,stream-format=adts \
    ! filesink location="$w/rus.aac"
  gst $(audio_src 3 48000 2 550) ! audioconvert ! vorbisenc ! oggmux ! filesink location="$w/eng.ogg"
  cat >"$w/subs.srt" <<'EOF'
1
00:00:00,200 --> 00:00:01,400
Hello from the SRT track

2
00:00:01,600 --> 00:00:02,800
Second line
EOF
  cat >"$w/subs.ass" <<'EOF'
[Script Info]
ScriptType: v4.00+
PlayResX: 320
PlayResY: 180

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Corpus Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.30,0:00:01.50,Default,,0,0,0,,Привет из ASS
Dialogue: 0,0:00:01.70,0:00:02.90,Default,,0,0,0,,{\i1}styled{\i0} line
EOF
  write_pgs "$w/subs.sup"
  cat >"$w/chapters.txt" <<'EOF'
CHAPTER01=00:00:00.000
CHAPTER01NAME=Opening
CHAPTER02=00:00:01.500
CHAPTER02NAME=Middle
EOF
  # A stand-in font: the muxers only carry the bytes; nothing here renders it.
  printf 'corpus font stand-in\n' >"$w/CorpusSans.ttf"
  mkvmerge --quiet -o "$1" \
    --timestamps "0:$w/ts.txt" "$w/video.264" \
    --language 0:rus --track-name 0:Русский "$w/rus.aac" \
    --language 0:eng --track-name 0:English "$w/eng.ogg" \
    --language 0:eng --track-name 0:Dialogue "$w/subs.srt" \
    --language 0:rus --track-name 0:Styled "$w/subs.ass" \
    --language 0:eng --track-name 0:Bitmap "$w/subs.sup" \
    --chapters "$w/chapters.txt" \
    --attachment-mime-type application/x-truetype-font --attachment-name CorpusSans.ttf --attach-file "$w/CorpusSans.ttf"
}

# --- audios -------------------------------------------------------------------------------------------------------
# Lengths alternate between 2 s and 4 s around the 3 s videos, so the shortest duration mode cuts at either side.
a_wav() { gst $(audio_src 2 48000 2) ! audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink location="$1"; }
a_aiff() { gst $(audio_src 4 44100 2) ! audioconvert ! audio/x-raw,format=S16BE ! aiffmux ! filesink location="$1"; }
a_aif() { gst $(audio_src 2 48000 1) ! audioconvert ! audio/x-raw,format=S16BE ! aiffmux ! filesink location="$1"; }
a_m4a() { gst $(audio_src 4 48000 2) ! audioconvert ! voaacenc ! aacparse ! mp4mux ! filesink location="$1"; }
a_mp3() { gst $(audio_src 2 44100 2) ! audioconvert ! lamemp3enc ! xingmux ! filesink location="$1"; }
a_flac() { gst $(audio_src 4 48000 2) ! audioconvert ! flacenc ! filesink location="$1"; }
a_ogg() { gst $(audio_src 2 48000 2) ! audioconvert ! vorbisenc ! oggmux ! filesink location="$1"; }
a_oga() { gst $(audio_src 4 44100 1) ! audioconvert ! flacenc ! oggmux ! filesink location="$1"; }
a_opus() { gst $(audio_src 2 48000 2) ! audioconvert ! opusenc ! oggmux ! filesink location="$1"; }
a_aac() {
  gst $(audio_src 4 48000 2) ! audioconvert ! voaacenc ! aacparse ! audio/mpeg,stream-format=adts ! filesink location="$1"
}
a_mka() { gst $(audio_src 2 48000 2) ! audioconvert ! opusenc ! matroskamux ! filesink location="$1"; }
a_wv() { gst $(audio_src 4 44100 2) ! audioconvert ! wavpackenc ! filesink location="$1"; }
# ffmpeg only: GStreamer in Debian has no W64, AIFF-C or CAF muxer and no AC-3 or E-AC-3 encoder.
ff_tone() { echo "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=$1 -ac 2"; }
a_w64() { ff $(ff_tone 4) -c:a pcm_s24le -f w64 "$1"; }
a_aifc() { ff $(ff_tone 2) -c:a pcm_f32be -f aiff "$1"; }
a_ac3() { ff $(ff_tone 4) -c:a ac3 -b:a 192k -f ac3 "$1"; }
a_eac3() { ff $(ff_tone 2) -c:a eac3 -b:a 192k -f eac3 "$1"; }
a_caf() { ff $(ff_tone 4) -c:a alac -f caf "$1"; }

# name  function  manifest entry (without the file name). Every name (without its extension) is unique: outputs
# named after their sources never clash.
entries=(
  'v-mov-qtmux.mov|v_mov|"kind":"video","muxer":"gstreamer qtmux","video":"h264","audio":["aac"],"subtitles":[],"chapters":false,"attachments":[],"timecode":true,"variableFrameRate":false,"seconds":3'
  'v-mp4-mp4mux.mp4|v_mp4|"kind":"video","muxer":"gstreamer mp4mux","video":"h264","audio":["aac"],"subtitles":[],"chapters":false,"attachments":[],"timecode":false,"variableFrameRate":false,"seconds":3'
  'v-m4v-mp4mux.m4v|v_m4v|"kind":"video","muxer":"gstreamer mp4mux","video":"h264","audio":["aac"],"subtitles":[],"chapters":false,"attachments":[],"timecode":false,"variableFrameRate":false,"seconds":3'
  'v-mkv-matroskamux.mkv|v_mkv|"kind":"video","muxer":"gstreamer matroskamux","video":"h264","audio":["vorbis"],"subtitles":[],"chapters":false,"attachments":[],"timecode":false,"variableFrameRate":false,"seconds":3'
  'v-webm-vorbis.webm|v_webm_vorbis|"kind":"video","muxer":"gstreamer webmmux","video":"vp8","audio":["vorbis"],"subtitles":[],"chapters":false,"attachments":[],"timecode":false,"variableFrameRate":false,"seconds":3'
  'v-webm-opus.webm|v_webm_opus|"kind":"video","muxer":"gstreamer webmmux","video":"vp8","audio":["opus"],"subtitles":[],"chapters":false,"attachments":[],"timecode":false,"variableFrameRate":false,"seconds":3'
  'v-ts-mpegtsmux.ts|v_ts|"kind":"video","muxer":"gstreamer mpegtsmux","video":"h264","audio":["aac"],"subtitles":[],"chapters":false,"attachments":[],"timecode":false,"variableFrameRate":false,"seconds":3'
  'v-m2ts-mpegtsmux.m2ts|v_m2ts|"kind":"video","muxer":"gstreamer mpegtsmux m2ts-mode","video":"h264","audio":["mp3"],"subtitles":[],"chapters":false,"attachments":[],"timecode":false,"variableFrameRate":false,"seconds":3'
  'v-mts-mpegtsmux.mts|v_mts|"kind":"video","muxer":"gstreamer mpegtsmux m2ts-mode","video":"h264","audio":["aac"],"subtitles":[],"chapters":false,"attachments":[],"timecode":false,"variableFrameRate":false,"seconds":3'
  'v-mkv-mkvmerge-full.mkv|v_mkvmerge|"kind":"video","muxer":"mkvmerge (x264 raw H.264)","video":"h264","audio":["aac","vorbis"],"audioLanguages":["rus","eng"],"audioTitles":["Русский","English"],"subtitles":[{"codec":"subrip","language":"eng","title":"Dialogue"},{"codec":"ass","language":"rus","title":"Styled"},{"codec":"hdmv_pgs_subtitle","language":"eng","title":"Bitmap"}],"chapters":true,"attachments":[{"filename":"CorpusSans.ttf","mimetype":"application/x-truetype-font"}],"timecode":false,"variableFrameRate":true,"seconds":3'
  'a-wav-wavenc.wav|a_wav|"kind":"audio","muxer":"gstreamer wavenc","audio":["pcm_s16le"],"seconds":2'
  'a-w64-ffmpeg.w64|a_w64|"kind":"audio","muxer":"ffmpeg w64","audio":["pcm_s24le"],"seconds":4'
  'a-aiff-aiffmux.aiff|a_aiff|"kind":"audio","muxer":"gstreamer aiffmux","audio":["pcm_s16be"],"seconds":4'
  'a-aif-aiffmux.aif|a_aif|"kind":"audio","muxer":"gstreamer aiffmux","audio":["pcm_s16be"],"seconds":2'
  'a-aifc-ffmpeg.aifc|a_aifc|"kind":"audio","muxer":"ffmpeg aiff (AIFF-C)","audio":["pcm_f32be"],"seconds":2'
  'a-m4a-mp4mux.m4a|a_m4a|"kind":"audio","muxer":"gstreamer mp4mux","audio":["aac"],"seconds":4'
  'a-mp3-lamemp3enc.mp3|a_mp3|"kind":"audio","muxer":"gstreamer lamemp3enc","audio":["mp3"],"seconds":2'
  'a-flac-flacenc.flac|a_flac|"kind":"audio","muxer":"gstreamer flacenc","audio":["flac"],"seconds":4'
  'a-ogg-vorbisenc.ogg|a_ogg|"kind":"audio","muxer":"gstreamer oggmux","audio":["vorbis"],"seconds":2'
  'a-oga-flacenc.oga|a_oga|"kind":"audio","muxer":"gstreamer oggmux","audio":["flac"],"seconds":4'
  'a-opus-opusenc.opus|a_opus|"kind":"audio","muxer":"gstreamer oggmux","audio":["opus"],"seconds":2'
  'a-aac-voaacenc.aac|a_aac|"kind":"audio","muxer":"gstreamer voaacenc (ADTS)","audio":["aac"],"seconds":4'
  'a-ac3-ffmpeg.ac3|a_ac3|"kind":"audio","muxer":"ffmpeg ac3","audio":["ac3"],"seconds":4'
  'a-eac3-ffmpeg.eac3|a_eac3|"kind":"audio","muxer":"ffmpeg eac3","audio":["eac3"],"seconds":2'
  'a-mka-matroskamux.mka|a_mka|"kind":"audio","muxer":"gstreamer matroskamux","audio":["opus"],"seconds":2'
  'a-caf-ffmpeg.caf|a_caf|"kind":"audio","muxer":"ffmpeg caf","audio":["alac"],"seconds":4'
  'a-wv-wavpackenc.wv|a_wv|"kind":"audio","muxer":"gstreamer wavpackenc","audio":["wavpack"],"seconds":4'
)

manifest='{"files":['
first=1
for entry in "${entries[@]}"; do
  IFS='|' read -r name fn fields <<<"$entry"
  produce "$name" "$fn"
  ((first)) || manifest+=','
  first=0
  manifest+=$'\n  {"file":"'"$name"'",'"$fields"'}'
done
manifest+=$'\n]}\n'

if [[ ! -f $out/manifest.json ]] || [[ $(<"$out/manifest.json") != "${manifest%$'\n'}" ]]; then
  printf '%s' "$manifest" >"$out/.partial.$$.manifest.json"
  mv -f "$out/.partial.$$.manifest.json" "$out/manifest.json"
fi
echo "make-corpus: $made made, $((${#entries[@]} - made)) already there, in $out"
