#!/usr/bin/env bash
# Batches as a user meets them: the real travolen program, started in a fresh account on an X server
# with a window manager, its queue filled with the mouse and the keyboard, then an XTest click on
# "Comprimir"; the clock runs from the press to the mapping of the finish notice's window. Against it,
# over the same files and in the same rounds, travolen-lote and the lame tool:
#   bench/batch/bench_batch.sh BUILD [--rounds N] [--batches songs,short,one] [--sides window,lote,xargs,loop]
#                              [--songs COUNT SECONDS] [--short COUNT SECONDS] [--one SECONDS] [--mono]
# BUILD is the build folder (travolen, travolen-lote, bench/batch/bench_click, bench/lote/bench_lote_wavs).
# Batches (music-like 44.1 kHz stereo WAVs): songs 10 x 180 s, short 50 x 5 s, one 1 x 180 s. Sides:
#   window  the program through its window (hand-overs between files included)
#   lote    travolen-lote --estereo --tasa 160 --salida DIR
#   xargs   `ls | xargs -P2 lame -b 160`, then `xargs -P2 lame --decode` over the MP3s
#   loop    lame -b 160 and lame --decode one file after another (on the one-file batch: lame alone)
# Like with like: 160 kbit/s CBR, joint stereo ("Down Mix Desactivado", --estereo, lame's default from
# a stereo WAV), LAME's default quality and its fast ReplayGain analysis on every side; each MP3 is
# decoded back before it counts on every side (the program and travolen-lote check theirs by
# themselves). --mono compares the program's default down-mix against lame -a instead.
# Each round runs every side once, in an order that turns from round to round; the medians, the
# spread (min-max) and each round's ratio to the lame sides are printed, in wall time and in CPU time
# (the program's from the click to the notice; every process of the other sides). With the window
# side and no DISPLAY, the script runs itself on a private Xvfb with openbox (tests/info/withwm.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:?BUILD folder}")
shift
rounds=3 batches=songs,short,one sides=window,lote,xargs,loop mono=""
songs=(10 180) short=(50 5) one=180
args=("$@")
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --batches) batches=$2; shift 2 ;;
    --sides) sides=$2; shift 2 ;;
    --songs) songs=("$2" "$3"); shift 3 ;;
    --short) short=("$2" "$3"); shift 3 ;;
    --one) one=$2; shift 2 ;;
    --mono) mono=yes; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

if [[ ,$sides, == *,window,* ]] && [ -z "${DISPLAY:-}" ]; then
  exec "$here/../../tests/info/withwm.sh" "$here/bench_batch.sh" "$build" "${args[@]}"
fi

travolen=$build/travolen lote=$build/travolen-lote
click=$build/bench/batch/bench_click wavs=$build/bench/lote/bench_lote_wavs
needed=("$wavs")
[[ ,$sides, == *,window,* ]] && needed+=("$travolen" "$click" "$(command -v xdotool)")
[[ ,$sides, == *,lote,* ]] && needed+=("$lote")
for tool in "${needed[@]}"; do
  [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done
for tool in lame file bc; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

LAME_MODE=""
loteMode=(--estereo) wantMode=JntStereo
if [ -n "$mono" ]; then
  LAME_MODE=-a loteMode=(--mono) wantMode=Monaural
fi
now() { date +%s.%N; }
tick=$(getconf CLK_TCK)
# CPU time in clock ticks: of a running process (its threads included), and of this shell's ended children.
cpu_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }
cpu_children() { awk '{print $16 + $17}' "/proc/$$/stat"; }

find_window() {
  local id=""
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && break
    sleep 0.05
  done
  echo "$id"
}

# The program in a new account whose home (its C:) holds the batch's WAVs. Places are the form's, under
# the menu bar: the WAV list, its "select all", the arrow into the queue, the down-mix list and
# "Comprimir".
side_window() {  # src out -> seconds
  local src=$1 out=$2 home=$work/home
  rm -rf "$home"
  mkdir -p "$home/.config" "$home/.run"
  chmod 700 "$home/.run"
  ln -s "$src"/*.wav "$home/"
  env -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/.run" \
    "$travolen" >"$work/window.log" 2>&1 &
  pid=$!
  local main
  main=$(find_window '^TRAVOLEN Por QUENTARIS$')
  [ -n "$main" ] || { echo "the main window did not come up" >&2; cat "$work/window.log" >&2; exit 1; }
  sleep 0.5
  xdotool mousemove --window "$main" 150 68 click 1
  xdotool key ctrl+a
  xdotool mousemove --window "$main" 315 95 click 1
  if [ -z "$mono" ]; then
    xdotool mousemove --window "$main" 596 134 click 1
    xdotool key Down  # "Down Mix Desactivado"
  fi
  # A person takes a moment between queueing and clicking; the encoder measures its speed meanwhile.
  sleep 2
  local ms cpu0
  cpu0=$(cpu_of "$pid")
  "$click" "$main" 66 310 'TRAVOLEN "Proceso Terminado"' "$pid" \
    'No existen archivos a comprimir' 'Archivos con problemas' >"$work/ms" || {
    echo "no finish notice" >&2
    cat "$work/window.log" >&2
    exit 1
  }
  ms=$(cat "$work/ms")
  # The program's own CPU time from the click to the notice: its start-up is not part of the batch.
  echo $(($(cpu_of "$pid") - cpu0)) >"$work/windowcpu"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  pid=""
  mv "$home/TRAVOLEN MUSIC"/* "$out"/ 2>/dev/null || true
  rm -rf "$home"
  echo "$ms / 1000" | bc -l
}

side_lote() {  # src out -> seconds
  local t0 t1
  t0=$(now)
  "$lote" "${loteMode[@]}" --tasa 160 --salida "$2" "$1" >/dev/null 2>&1
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

# Each MP3 is decoded back, as the program's check does; a failed decode fails. Two xargs passes, so
# that no shell is started per file on this side: the work is the same, and lame is not slowed by it.
side_xargs() {
  local t0 t1
  t0=$(now)
  # shellcheck disable=SC2011,SC2086  # the names are the bench's own; ls | xargs as a user types it
  (cd "$1" && ls | xargs -P2 -I{} lame --quiet -b 160 $LAME_MODE {} "$2/{}.mp3")
  # shellcheck disable=SC2011
  (cd "$2" && ls | xargs -P2 -I{} lame --quiet --decode {} /dev/null)
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
side_loop() {
  local t0 t1 f
  t0=$(now)
  for f in "$1"/*.wav; do
    # shellcheck disable=SC2086
    lame --quiet -b 160 $LAME_MODE "$f" "$2/${f##*/}.mp3"
    lame --quiet --decode "$2/${f##*/}.mp3" /dev/null
  done
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

# median, min and max of the numbers on stdin
stats() {
  sort -g | awk '{a[NR] = $1} END {m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
                                    printf "%.4f %.4f %.4f\n", m, a[1], a[NR]}'
}

batch() {  # name count seconds
  local name=$1 n=$2 s=$3 src=$work/$1
  "$wavs" "$src" "$n" "$s"
  # With one file, two lame processes at once are one lame: that side is left out.
  local these=() side
  for side in ${sides//,/ }; do
    [ "$n" -eq 1 ] && [ "$side" = xargs ] && continue
    these+=("$side")
  done
  [ ${#these[@]} -gt 0 ] || return 0
  for side in "${these[@]}"; do : >"$work/$name.$side"; : >"$work/$name.$side.cpu"; done
  printf '%s: %d x %s s of 44.1 kHz stereo, %s, 160 kbit/s CBR, %d rounds\n' "$name" "$n" "$s" \
    "$([ -n "$mono" ] && echo "down-mixed to mono" || echo "joint stereo")" "$rounds"
  local r k
  for ((r = 0; r < rounds; r++)); do
    local line="  round $((r + 1)):"
    for ((k = 0; k < ${#these[@]}; k++)); do
      side=${these[$(((k + r) % ${#these[@]}))]}
      local out=$work/out-$side
      rm -rf "$out"
      mkdir -p "$out"
      # Not in a subshell: the window side must be able to stop its program when it fails.
      local secs cpu c0
      c0=$(cpu_children)
      "side_$side" "$src" "$out" >"$work/seconds"
      secs=$(cat "$work/seconds")
      if [ "$side" = window ]; then cpu=$(cat "$work/windowcpu"); else cpu=$(($(cpu_children) - c0)); fi
      local made mode
      made=$(find "$out" -name '*.mp3' -size +0 | wc -l)
      [ "$made" -eq "$n" ] || { echo "$name $side round $((r + 1)): $made MP3 of $n" >&2; exit 1; }
      mode=$(file -b "$(find "$out" -name '*.mp3' | head -1)")
      [[ $mode == *"$wantMode"* ]] || { echo "$name $side: $mode, not $wantMode" >&2; exit 1; }
      rm -rf "$out"
      echo "$secs" >>"$work/$name.$side"
      echo "$cpu / $tick" | bc -l >>"$work/$name.$side.cpu"
      line+=$(printf ' %s %.2f s (CPU %.2f s)' "$side" "$secs" "$(tail -1 "$work/$name.$side.cpu")")
    done
    echo "$line"
  done
  local label
  for side in "${these[@]}"; do
    case $side in
      window) label="travolen (window)" ;;
      lote) label="travolen-lote" ;;
      xargs) label="xargs -P2 lame" ;;
      loop) label=$([ "$n" -eq 1 ] && echo "lame -b 160" || echo "lame loop") ;;
    esac
    read -r med lo hi < <(stats <"$work/$name.$side")
    read -r cmed _ < <(stats <"$work/$name.$side.cpu")
    printf '  %-18s median %7.2f s  (min %.2f, max %.2f); CPU time median %.2f s\n' "$label" "$med" "$lo" "$hi" "$cmed"
  done
  # Ratios round by round: both sides of a ratio ran in the same round, a few seconds apart.
  local ours theirs
  for ours in window lote; do
    [ -s "$work/$name.$ours" ] || continue
    for theirs in xargs loop; do
      [ -s "$work/$name.$theirs" ] || continue
      read -r med lo hi < <(paste "$work/$name.$ours" "$work/$name.$theirs" | awk '{print $1 / $2}' | stats)
      read -r cmed clo chi < <(paste "$work/$name.$ours.cpu" "$work/$name.$theirs.cpu" | awk '{print $1 / $2}' | stats)
      printf '  %-6s / %-5s  median of the rounds %.3f  (min %.3f, max %.3f); CPU time %.3f (%.3f-%.3f)\n' \
        "$ours" "$theirs" "$med" "$lo" "$hi" "$cmed" "$clo" "$chi"
    done
  done
  if [ -s "$work/$name.xargs" ] && [ -s "$work/$name.loop" ]; then
    read -r med lo hi < <(paste "$work/$name.loop" "$work/$name.xargs" | awk '{print $1 / $2}' | stats)
    printf '  two lame at once are %.2fx as fast as one after another  (min %.2f, max %.2f)\n' "$med" "$lo" "$hi"
  fi
  rm -rf "$src"
}

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
IFS=, read -ra wanted <<<"$batches"
for b in "${wanted[@]}"; do
  case $b in
    songs) batch songs "${songs[0]}" "${songs[1]}" ;;
    short) batch short "${short[0]}" "${short[1]}" ;;
    one) batch one 1 "$one" ;;
    *) echo "unknown batch $b" >&2; exit 2 ;;
  esac
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
