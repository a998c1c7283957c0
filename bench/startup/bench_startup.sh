#!/usr/bin/env bash
# The real program started as a user starts it, on a fresh account under its own X server: how long
# after its start the main window shows (the splash's 900 ms timer is part of the program and is given
# separately), and the memory it holds once idle: resident set (RSS), its proportional share (PSS:
# pages shared with other programs counted in part) and what is its own alone (USS; both depend on
# what else runs). Every run starts the program twice: once as on a first start, with no plugin
# registry of the media framework yet (whether the start reads or writes one shows here), and once as
# on any later start, with the registry already made.
# Usage: bench/startup/bench_startup.sh PROGRAM [runs] [PROGRAM2]
#   With PROGRAM2 (another build, say the previous one), both are started in turns, like with like.
# Needs Xvfb, xwininfo and gst-inspect-1.0.
set -u
progs=("${1:?program}"); runs=${2:-7}; [ -n "${3:-}" ] && progs+=("$3")
work=$(mktemp -d)
for n in $(seq 150 199); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { disp=:$n; break; }; done
Xvfb "$disp" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
trap 'kill $xpid 2>/dev/null; rm -rf "$work"' EXIT
for i in $(seq 50); do xwininfo -display "$disp" -root >/dev/null 2>&1 && break; sleep 0.1; done
GST_REGISTRY="$work/made.bin" gst-inspect-1.0 >/dev/null 2>&1

# start PROGRAM HOME REGISTRY: prints "ms-to-window rss-KiB pss-KiB uss-KiB"
start() {
  local prog=$1 home=$2 registry=$3 t0 pid shown=0
  mkdir -p "$home/.config" "$home/run"; chmod 700 "$home/run"
  t0=$(date +%s%N)
  DISPLAY=$disp HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run \
    GST_REGISTRY="$registry" DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" "$prog" >/dev/null 2>"$home/err" & pid=$!
  for i in $(seq 3000); do
    if ! kill -0 $pid 2>/dev/null; then
      echo "the program ended before its main window showed:" >&2; sed 's/^/    /' "$home/err" >&2; exit 1
    fi
    if xwininfo -display "$disp" -name "TRAVOLEN Por QUENTARIS" 2>/dev/null | grep -q IsViewable; then
      shown=$(( ($(date +%s%N) - t0) / 1000000 )); break
    fi
    sleep 0.005
  done
  sleep 3
  echo "$shown $(awk '/^Rss:/{r=$2} /^Pss:/{p=$2} /^Private_(Clean|Dirty):/{u+=$2} END{print r, p, u}' /proc/$pid/smaps_rollup)"
  kill $pid; wait $pid 2>/dev/null
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }

declare -A first later rss pss uss scans
for r in $(seq "$runs"); do
  for k in "${!progs[@]}"; do
    home="$work/p$k-r$r"
    read -r f _ _ _ < <(start "${progs[$k]}" "$home/first" "$home/first/registro.bin")
    [ -e "$home/first/registro.bin" ] && scans[$k]=$(( ${scans[$k]:-0} + 1 ))
    mkdir -p "$home/later"; cp "$work/made.bin" "$home/later/registro.bin"
    read -r l rk pk uk < <(start "${progs[$k]}" "$home/later" "$home/later/registro.bin")
    first[$k]="${first[$k]:-} $f"; later[$k]="${later[$k]:-} $l"; rss[$k]="${rss[$k]:-} $rk"; pss[$k]="${pss[$k]:-} $pk"; uss[$k]="${uss[$k]:-} $uk"
    echo "  run $r, ${progs[$k]}: window after $f ms (first start), $l ms (later start); idle RSS $rk KiB, PSS $pk KiB, USS $uk KiB"
  done
done
for k in "${!progs[@]}"; do
  f=$(median ${first[$k]}); l=$(median ${later[$k]})
  echo "${progs[$k]}, medians of $runs:"
  echo "  main window shown after the splash's 900 ms timer: $((f - 900)) ms on a first start, $((l - 900)) ms on a later start"
  echo "  idle after a later start: RSS $(( $(median ${rss[$k]}) / 1024 )) MiB, PSS $(( $(median ${pss[$k]}) / 1024 )) MiB, USS $(( $(median ${uss[$k]}) / 1024 )) MiB"
  echo "  first starts that read or wrote the media framework's plugin registry: ${scans[$k]:-0} of $runs"
done
