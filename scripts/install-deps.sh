#!/usr/bin/env bash
# Installs whatever TrackWeld needs to build, run and test on Debian 12, and nothing that is already there.
# Safe to run again: apt is asked only for missing packages, npm only when the lock file changed.
#   --headless  leave out GTK/WebKitGTK and the window's test tools (for -DTRACKWELD_DESKTOP=OFF builds)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
headless=0
for arg in "$@"; do
  case $arg in
    --headless) headless=1 ;;
    *) echo "install-deps: unknown option $arg (known: --headless)" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake pkg-config ccache
  libboost1.81-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libzip-dev
  # The sync detector's FFT
  libkissfft-dev
  # The audio meter's loudness
  libebur128-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  ffmpeg xvfb xauth x11-utils webkit2gtk-driver chromium imagemagick zip unzip openssl libglib2.0-bin xdg-utils
  libxtst-dev locales
  nodejs npm
  # The fuzz targets: libFuzzer and its sanitizer runtimes. Clang 19 because the code is C++23 (std::expected
  # from libstdc++ 12 needs a newer clang than Debian's default one); the product itself is built with g++.
  clang-19 libfuzzer-19-dev libclang-rt-19-dev
  # scripts/format.sh and scripts/tidy.sh
  clang-format-19 clang-tidy-19
  # The format tests build part of their media with muxers other than ffmpeg's own
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly mkvtoolnix x264
  # The sync detector's test corpus: music-and-effects beds and speech, made at test time
  sox espeak-ng
  # cpack -G DEB finds the package's library dependencies with dpkg-shlibdeps
  dpkg-dev
)
window_packages=(libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver libxtst-dev)
if ((headless)); then
  kept=()
  for p in "${packages[@]}"; do [[ " ${window_packages[*]} " == *" $p "* ]] || kept+=("$p"); done
  packages=("${kept[@]}")
fi
sudo_cmd=(); [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
missing=()
for p in "${packages[@]}"; do
  # nodejs/npm may come from elsewhere; a working node is enough
  if [[ $p == nodejs || $p == npm ]] && command -v "${p/nodejs/node}" >/dev/null 2>&1; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests run the number formatting under locales that write a decimal comma.
for wanted in ru_RU de_DE; do
  if ! locale -a 2>/dev/null | grep -qix "$wanted.utf-\?8"; then
    echo "install-deps: generating the $wanted.UTF-8 locale"
    "${sudo_cmd[@]}" sed -i "s/^# *\($wanted.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^$wanted.UTF-8 UTF-8" /etc/locale.gen || echo "$wanted.UTF-8 UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo_cmd[@]}" locale-gen --keep-existing >/dev/null
  fi
done

install_npm() {  # $1 = folder with package.json and package-lock.json
  local dir=$1 stamp=$1/node_modules/.lock-stamp
  [[ -f $dir/package.json ]] || return 0
  if [[ ! -f $stamp ]] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    echo "install-deps: npm packages in ${dir#"$here"/}"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
}
install_npm "$here/ui"
install_npm "$here/tests/e2e"
