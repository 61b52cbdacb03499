#!/usr/bin/env bash
# Makes the sync detector's corpus in OUTDIR: short episodes whose own mix is a music-and-effects bed (sox: plucked
# and sine chords, noise bursts, at random lengths so nothing repeats) under English speech (espeak-ng), in MKV and
# MP4 videos with a tiny picture; and dubs that share an episode's bed under other speech (German, French) at other
# levels, filtered or compressed, shifted both ways, sped up as a PAL or a 24 fps master runs against 23.976, in
# FLAC, MP3, Opus, AC-3, AAC and 22 kHz mono. Each encoded dub keeps the WAV it was encoded from (NAME.src.wav),
# and each video the WAV of its mix (NAME.mix.wav), so a test can measure a codec's delay on its own.
#
# OUTDIR/pairs.tsv lists the pairs: name, video, audio, the shift the dub was made with (in samples at 48 kHz:
# positive = it starts later on the picture), the speed (numerator/denominator), and what the detector must say.
#
# A speed that is none of the exact conform ratios is measured: its pair's speed is written as it was made.
#
# Usage: make-sync-corpus.sh OUTDIR [SECONDS]   (SECONDS: an episode's length, 40 by default)
# Idempotent: a finished corpus (OUTDIR/pairs.tsv) is kept; files are written under temporary names and renamed.
set -euo pipefail

if (($# < 1 || $# > 2)); then
  echo "usage: $0 OUTDIR [SECONDS]" >&2
  exit 2
fi
out=$1
seconds=${2:-40}
mkdir -p "$out"
out=$(cd "$out" && pwd)
# The first line names the corpus's version: a corpus made by an older script is made again.
version="# sync corpus 3, $seconds s"
is_made() { [[ -f $out/pairs.tsv && $(head -n 1 "$out/pairs.tsv") == "$version" ]]; }
is_made && exit 0
# Tests that run at once share the corpus: one makes it, the others wait for it (every bed is random, so two
# makers would mix the files of two corpora).
exec 9>"$out/.lock"
flock 9
is_made && exit 0
rm -f "$out/pairs.tsv"

for tool in sox espeak-ng ffmpeg; do
  command -v "$tool" >/dev/null || { echo "make-sync-corpus: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rate=48000
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)

# A note of a pentatonic scale over three octaves, picked by $RANDOM.
notes=(110 123.47 138.59 164.81 185 220 246.94 277.18 329.63 369.99 440 493.88 554.37 659.26 739.99 880)
pick_note() { echo "${notes[$((RANDOM % ${#notes[@]}))]}"; }

# bed EPISODE LENGTH -> $work/bed-EPISODE.wav (stereo, 48 kHz)
make_bed() {
  local episode=$1 length=$2 at=0 k=0 list=()
  RANDOM=$((episode * 7919))
  while awk -v a="$at" -v l="$length" 'BEGIN { exit !(a < l) }'; do
    local d
    d=$(awk -v r=$((RANDOM % 1000)) 'BEGIN { printf "%.3f", 0.18 + r / 1000 * 0.9 }')
    local seg=$work/seg-$episode-$k.wav
    if ((RANDOM % 3 == 0)); then
      sox -n -r $rate -c 3 "$seg" synth "$d" pluck "$(pick_note)" pluck "$(pick_note)" whitenoise \
        fade q 0.004 "$d" "$(awk -v d="$d" 'BEGIN { printf "%.3f", d * 0.8 }')"
    else
      sox -n -r $rate -c 3 "$seg" synth "$d" pluck "$(pick_note)" pluck "$(pick_note)" sine "$(pick_note)" \
        fade q 0.01 "$d" 0.05
    fi
    list+=("$seg")
    at=$(awk -v a="$at" -v d="$d" 'BEGIN { print a + d }')
    k=$((k + 1))
  done
  sox "${list[@]}" -c 1 "$work/bed-$episode.mono.wav" remix - trim 0 "$length" gain -n -8
  sox "$work/bed-$episode.mono.wav" -c 2 "$work/bed-$episode.wav" remix 1 1
  rm -f "${list[@]}"
}

sentences_en=("The harbour was quiet before the storm came in." "Nobody had seen the captain since the last winter."
  "We should leave before the lights go out." "Tell me again where you found the letter." "The train to the north is late tonight."
  "I never wanted any of this to happen." "Keep the door closed and wait for my signal." "Her brother knew more than he said.")
sentences_de=("Der Hafen war ruhig, bevor der Sturm kam." "Niemand hatte den Kapitän seit dem letzten Winter gesehen."
  "Wir sollten gehen, bevor die Lichter ausgehen." "Sag mir noch einmal, wo du den Brief gefunden hast."
  "Der Zug nach Norden hat heute Abend Verspätung." "Ich wollte nie, dass so etwas passiert.")
sentences_fr=("Le port était calme avant la tempête." "Personne n'avait vu le capitaine depuis l'hiver dernier."
  "Nous devrions partir avant que les lumières s'éteignent." "Dis-moi encore où tu as trouvé la lettre.")

# speech VOICE EPISODE LENGTH SENTENCES... -> stdout: the path of a stereo 48 kHz WAV of that length
make_speech() {
  local voice=$1 episode=$2 length=$3
  shift 3
  local text="" i
  RANDOM=$((episode * 104729 + ${#voice}))
  for ((i = 0; i < 14; i++)); do text+="${*:$((RANDOM % $# + 1)):1} "; done
  local raw=$work/speech-$voice-$episode.raw.wav target=$work/speech-$voice-$episode.wav
  espeak-ng -v "$voice" -s 165 -g 12 -w "$raw" "$text"
  sox "$raw" -r $rate -c 2 "$target" pad 1.3 trim 0 "$length" gain -n -10
  echo "$target"
}

# keep TEMP FINAL: moves a finished file into the corpus
keep() { mv -f "$1" "$out/$2"; }

# The episodes' beds and mixes (episode 3 exists only to make a dub that belongs to no video).
for e in 1 2 3; do
  make_bed "$e" "$seconds"
  en=$(make_speech en "$e" "$seconds" "${sentences_en[@]}")
  sox -m "$work/bed-$e.wav" "$en" "$work/mix-$e.wav" gain -n -3
done

# A bed that is episode 1's for its first half and episode 3's for the rest (a dub of a re-cut): half the windows
# agree, so the verdict is "unsure".
half=$(awk -v s="$seconds" 'BEGIN { print s / 2 }')
sox "$work/bed-1.wav" "$work/bed-13.a.wav" trim 0 "$half"
sox "$work/bed-3.wav" "$work/bed-13.b.wav" trim "$half"
sox "$work/bed-13.a.wav" "$work/bed-13.b.wav" "$work/bed-13.wav"

picture=(-f lavfi -i "color=c=0x204060:s=64x36:r=24000/1001:d=$seconds")
# ep1.mkv: stereo Opus. ep1-late.mkv: the same mix in FLAC, its audio starting half a second after the picture.
"${ff[@]}" "${picture[@]}" -i "$work/mix-1.wav" -map 0:v -map 1:a -c:v libx264 -preset ultrafast -c:a libopus -b:a 128k \
  -shortest "$work/ep1.mkv"
keep "$work/ep1.mkv" ep1.mkv
"${ff[@]}" "${picture[@]}" -itsoffset 0.5 -i "$work/mix-1.wav" -map 0:v -map 1:a -c:v libx264 -preset ultrafast \
  -c:a flac "$work/ep1-late.mkv"
keep "$work/ep1-late.mkv" ep1-late.mkv
cp "$work/mix-1.wav" "$out/ep1.mix.wav"
# ep2.mp4: a 5.1 AAC mix (speech in the centre, the bed in the other five).
"${ff[@]}" "${picture[@]}" -i "$work/bed-2.mono.wav" -i "$work/speech-en-2.wav" -filter_complex \
  "[1:a]asplit=5[fl][fr][lfe][bl][br];[2:a]pan=mono|c0=c0[fc];[fl][fr][fc][lfe][bl][br]join=inputs=6:channel_layout=5.1[a]" \
  -map 0:v -map "[a]" -c:v libx264 -preset ultrafast -c:a aac -b:a 384k -shortest "$work/ep2.mp4"
keep "$work/ep2.mp4" ep2.mp4
# The 5.1 mix's own sound, downmixed as the test decodes it: from the PCM the encoder was given.
"${ff[@]}" -i "$work/bed-2.mono.wav" -i "$work/speech-en-2.wav" -filter_complex \
  "[0:a]asplit=5[fl][fr][lfe][bl][br];[1:a]pan=mono|c0=c0[fc];[fl][fr][fc][lfe][bl][br]join=inputs=6:channel_layout=5.1,aformat=channel_layouts=stereo[a]" \
  -map "[a]" -c:a pcm_s16le "$work/ep2.mix.wav"
cp "$work/ep2.mix.wav" "$out/ep2.mix.wav"
# No sound: a silent track, and no audio stream at all.
"${ff[@]}" "${picture[@]}" -f lavfi -i "anullsrc=r=48000:cl=stereo" -map 0:v -map 1:a -c:v libx264 -preset ultrafast \
  -c:a aac -shortest "$work/silent.mkv"
keep "$work/silent.mkv" silent.mkv
"${ff[@]}" "${picture[@]}" -c:v libx264 -preset ultrafast "$work/mute.mp4"
keep "$work/mute.mp4" mute.mp4

# dub NAME EPISODE VOICE LEVEL SHIFT_SAMPLES SPEED_NUM SPEED_DEN "SOX EFFECTS" ENCODE-ARGS EXTENSION
# The dub's mix is the bed at LEVEL (a gain in dB) with the voice's speech, through the effects; shifted so that
# its first sample lies SHIFT_SAMPLES after the picture's start (a negative shift: that much silence before the
# picture starts), then sped up (pitch and tempo, as a faster master plays).
pairs=()
dub() {
  local name=$1 episode=$2 voice=$3 level=$4 shift=$5 num=$6 den=$7 effects=$8 encode=$9 extension=${10}
  local speech sentences_var="sentences_$voice[@]"
  speech=$(make_speech "$voice" "$episode" "$seconds" "${!sentences_var}")
  local mixed=$work/$name.mixed.wav shifted=$work/$name.shifted.wav source=$work/$name.src.wav
  # shellcheck disable=SC2086
  sox -m -v "$(awk -v l="$level" 'BEGIN { print 10 ^ (l / 20) }')" "$work/bed-$episode.wav" "$speech" "$mixed" $effects
  if ((shift >= 0)); then sox "$mixed" "$shifted" trim "${shift}s"; else sox "$mixed" "$shifted" pad "$((-shift))s"; fi
  if ((num != den)); then
    sox "$shifted" "$source" speed "$(awk -v n="$num" -v d="$den" 'BEGIN { printf "%.15f", n / d }')" rate -v $rate
  else
    mv "$shifted" "$source"
  fi
  # shellcheck disable=SC2086
  "${ff[@]}" -i "$source" $encode "$work/$name.$extension"
  keep "$work/$name.$extension" "$name.$extension"
  keep "$source" "$name.src.wav"
  pairs+=("$name	$episode	$name.$extension	$shift	$num/$den")
}

frame=2002  # one frame of 23.976 fps at 48 kHz: 1001/24000 s
dub d-flac 1 de -4 59232 1 1 "" "-c:a flac" flac                                  # +1234 ms
dub d-mp3 1 fr -9 -480000 1 1 "lowpass 4000" "-c:a libmp3lame -b:a 192k" mp3     # a 10 s silent head
dub d-opus 1 de -2 $frame 1 1 "compand 0.02,0.2 -60,-60,-30,-12,0,-6 -3" "-c:a libopus -b:a 96k" opus  # one frame
dub d-ac3 1 fr -6 24000 1001 960 "" "-c:a ac3 -b:a 384k" ac3                     # PAL: 25 against 23.976
dub d-aac 2 de -5 -120000 1 1 "highpass 250" "-c:a aac -b:a 192k" m4a            # -2500 ms
dub d-mono22 2 fr -3 36000 1001 1000 "" "-ac 1 -ar 22050 -c:a flac" flac         # 24 against 23.976, 22 kHz mono
dub d-pal-mp3 2 de -7 -48000 1001 960 "equalizer 1000 1q -6" "-c:a libmp3lame -b:a 160k" mp3
dub d-drift 1 de -4 12000 10003 10000 "" "-c:a flac" flac                        # a drift of 300 ppm
dub d-half 13 de -4 12000 1 1 "" "-c:a flac" flac                                 # half of it re-cut
dub d-other 3 de -4 24000 1 1 "" "-c:a flac" flac                                # a bed of no video's

{
  printf '%s\n' "$version"
  printf 'name\tvideo\taudio\tshift_samples\tspeed\texpect\n'
  for pair in "${pairs[@]}"; do
    IFS=$'\t' read -r name episode audio shift speed <<<"$pair"
    case $episode in
      1) printf '%s\tep1.mkv\t%s\t%s\t%s\tmatched\n' "$name" "$audio" "$shift" "$speed"
         printf '%s@late\tep1-late.mkv\t%s\t%s\t%s\tmatched\n' "$name" "$audio" "$((shift + 24000))" "$speed"
         printf '%s@ep2\tep2.mp4\t%s\t0\t1/1\tno_match\n' "$name" "$audio" ;;
      2) printf '%s\tep2.mp4\t%s\t%s\t%s\tmatched\n' "$name" "$audio" "$shift" "$speed"
         printf '%s@ep1\tep1.mkv\t%s\t0\t1/1\tno_match\n' "$name" "$audio" ;;
      13) printf '%s\tep1.mkv\t%s\t%s\t%s\tunsure\n' "$name" "$audio" "$shift" "$speed" ;;
      3) printf '%s@ep1\tep1.mkv\t%s\t0\t1/1\tno_match\n' "$name" "$audio"
         printf '%s@ep2\tep2.mp4\t%s\t0\t1/1\tno_match\n' "$name" "$audio"
         printf '%s@silent\tsilent.mkv\t%s\t0\t1/1\tno_reference\n' "$name" "$audio"
         printf '%s@mute\tmute.mp4\t%s\t0\t1/1\tno_reference\n' "$name" "$audio" ;;
    esac
  done
} >"$work/pairs.tsv"
keep "$work/pairs.tsv" pairs.tsv
