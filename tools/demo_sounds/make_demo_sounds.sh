#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates the demo pad sounds and the demo list in shipped/ from synth.cpp.
# Needs g++ (C++20) and the ffmpeg command-line tool with libmp3lame and libvorbis; the build
# needs neither, because the results are committed. Safe to re-run: it rewrites the sound
# folder and the list from scratch, and the same tools give the same bytes.
#
# Usage: tools/demo_sounds/make_demo_sounds.sh

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
shipped="$root/shipped"
folder_name="Demo Sounds"
sounds="$shipped/$folder_name"
list="$shipped/Tobermix 0308 beta Demo List.tbmx"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -Wall -Wextra -o "$work/synth" "$here/synth.cpp"
"$work/synth" "$work/wav"

rm -rf "$sounds"
mkdir -p "$sounds"

# The bitexact flags keep encoder versions and random stream serials out of the files, so a
# re-run changes nothing unless the sounds themselves changed.
encode() {
    local name=$1 ext=$2
    shift 2
    ffmpeg -v error -nostdin -y -i "$work/wav/$name.wav" -map_metadata -1 \
        -fflags +bitexact -flags:a +bitexact "$@" "$sounds/$name.$ext"
}

# Three formats between them, so the demo shows the pads play more than WAV.
cp "$work/wav/Drum Roll.wav" "$work/wav/Wrong Buzzer.wav" "$work/wav/Cash Register.wav" \
    "$sounds/"
encode "Happy Jingle" mp3 -c:a libmp3lame -b:a 160k -id3v2_version 0
encode "Rimshot Sting" mp3 -c:a libmp3lame -b:a 160k -id3v2_version 0
encode "Air Horn" mp3 -c:a libmp3lame -b:a 128k -id3v2_version 0
encode "Chime" flac -c:a flac -compression_level 8
encode "Countdown" flac -c:a flac -compression_level 8
encode "Applause" ogg -c:a libvorbis -q:a 5
encode "Whoosh" ogg -c:a libvorbis -q:a 5

# Pad order for a show: opener and reactions on the first row, effects on the second.
pads=(
    "Happy Jingle.mp3"
    "Applause.ogg"
    "Rimshot Sting.mp3"
    "Drum Roll.wav"
    "Air Horn.mp3"
    "Countdown.flac"
    "Chime.flac"
    "Whoosh.ogg"
    "Cash Register.wav"
    "Wrong Buzzer.wav"
)

# The list format: UTF-8 byte-order mark, three header lines, one line per pad, CR LF after
# every line including the last. Pad lines are relative to the program folder.
{
    printf '\xEF\xBB\xBF'
    printf '%s\r\n' "Tobermix 0.3.0.8.0 beta" "a0b3c0d8e0" "f0g3h0i2 - data file version"
    for pad in "${pads[@]}"; do
        if [[ ! -f "$sounds/$pad" ]]; then
            echo "missing $sounds/$pad" >&2
            exit 1
        fi
        printf '%s\r\n' "$folder_name/$pad"
    done
} > "$list"

for pad in "${pads[@]}"; do
    ffmpeg -v error -nostdin -i "$sounds/$pad" -f null - || {
        echo "does not decode: $sounds/$pad" >&2
        exit 1
    }
done
du -ch "$sounds"/* | tail -n 1
