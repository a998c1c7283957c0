#!/usr/bin/env bash
# travolen-lote against the lame tool over the same files, run by hand:
#   bench/lote/bench_lote.sh build/travolen-lote [COUNT SECONDS] [LONG_COUNT LONG_SECONDS] [ROUNDS]
# (200 x 5 s and 10 x 180 s stereo, 3 rounds by default). Each round runs, interleaved, on fresh output
# folders: travolen-lote --estereo (one file per core at once), `ls | xargs -P2 lame -b 160` and a plain
# `lame -b 160` loop. Same bit rate, same channel mode (lame's default joint stereo from a stereo WAV);
# travolen-lote also decodes every MP3 back before it counts. Prints each time, the medians and
# travolen-lote's ratio to xargs -P2 lame (the goal is at most 1.0).
set -euo pipefail
lote=$(realpath "${1:?travolen-lote}")
count=${2:-200} seconds=${3:-5} longCount=${4:-10} longSeconds=${5:-180} rounds=${6:-3}
here=$(cd "$(dirname "$0")" && pwd)
build=$(dirname "$lote")
wavs=$build/bench/lote/bench_lote_wavs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

bench() {  # name count seconds
  local name=$1 n=$2 s=$3 src=$work/$1
  "$wavs" "$src" "$n" "$s"
  : >"$work/$name.lote" ; : >"$work/$name.xargs" ; : >"$work/$name.loop"
  for ((r = 1; r <= rounds; r++)); do
    for side in lote xargs loop; do
      local out=$work/out-$name-$side-$r
      mkdir -p "$out"
      local t0 t1
      t0=$(now)
      case $side in
        lote) "$lote" --estereo --tasa 160 --salida "$out" "$src" >/dev/null 2>&1 ;;
        xargs) (cd "$src" && ls | xargs -P2 -I{} lame --quiet -b 160 {} "$out/{}.mp3") ;;
        loop) (cd "$src" && for f in *.wav; do lame --quiet -b 160 "$f" "$out/$f.mp3"; done) ;;
      esac
      t1=$(now)
      echo "$t1 - $t0" | bc -l >>"$work/$name.$side"
      local made
      made=$(find "$out" -name '*.mp3' -size +0 | wc -l)
      [ "$made" -eq "$n" ] || { echo "$name $side round $r: $made MP3 of $n" >&2; exit 1; }
      rm -rf "$out"
    done
  done
  local ml mx mo
  ml=$(median <"$work/$name.lote"); mx=$(median <"$work/$name.xargs"); mo=$(median <"$work/$name.loop")
  printf '%s (%d x %s s stereo, %d rounds)\n' "$name" "$n" "$s" "$rounds"
  printf '  travolen-lote  %s\n  xargs -P2 lame %s\n  lame loop      %s\n' \
    "$(tr '\n' ' ' <"$work/$name.lote")" "$(tr '\n' ' ' <"$work/$name.xargs")" "$(tr '\n' ' ' <"$work/$name.loop")"
  printf '  medians: travolen-lote %.2f s, xargs -P2 lame %.2f s, lame loop %.2f s; ratio to xargs -P2 lame %.3f\n' \
    "$ml" "$mx" "$mo" "$(echo "$ml / $mx" | bc -l)"
  rm -rf "$src"
}

bench short "$count" "$seconds"
bench long "$longCount" "$longSeconds"
