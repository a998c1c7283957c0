#!/usr/bin/env bash
# The real program started as a user starts it, on a fresh account under its own X server, in turns:
# how long after its start the main window shows (the splash's 900 ms timer is part of the program and
# is given separately), and the memory it holds once idle: resident set (RSS), its proportional share
# (PSS: libraries shared with other programs counted in part) and what is its own alone (USS). Also
# whether the media framework was started (a plugin registry read or written) before any file played.
# Usage: bench/startup/bench_startup.sh PROGRAM [runs]      (needs Xvfb, xwininfo)
set -u
prog=${1:?program}; runs=${2:-7}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
for n in $(seq 150 199); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { disp=:$n; break; }; done
Xvfb "$disp" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
trap 'kill $xpid 2>/dev/null; rm -rf "$work"' EXIT
for i in $(seq 50); do xwininfo -display "$disp" -root >/dev/null 2>&1 && break; sleep 0.1; done

shows=(); rss=(); pss=(); uss=(); scans=0
for r in $(seq "$runs"); do
  home="$work/casa$r"; mkdir -p "$home/.config" "$home/run"; chmod 700 "$home/run"
  start=$(date +%s%N)
  DISPLAY=$disp HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run \
    GST_REGISTRY="$home/registro.bin" DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" "$prog" >/dev/null 2>&1 & pid=$!
  shown=0
  for i in $(seq 3000); do
    if xwininfo -display "$disp" -name "TRAVOLEN Por QUENTARIS" 2>/dev/null | grep -q IsViewable; then
      shown=$(( ($(date +%s%N) - start) / 1000000 )); break
    fi
    sleep 0.005
  done
  sleep 3
  read -r r_kb p_kb u_kb < <(awk '/^Rss:/{r=$2} /^Pss:/{p=$2} /^Private_(Clean|Dirty):/{u+=$2} END{print r, p, u}' /proc/$pid/smaps_rollup)
  [ -e "$home/registro.bin" ] && scans=$((scans + 1))
  kill $pid; wait $pid 2>/dev/null
  shows+=("$shown"); rss+=("$r_kb"); pss+=("$p_kb"); uss+=("$u_kb")
  echo "  run $r: main window after $shown ms; idle RSS $r_kb KiB, PSS $p_kb KiB, USS $u_kb KiB"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
m=$(median "${shows[@]}")
echo "median of $runs starts: main window shown $m ms after the start, $((m - 900)) ms after the splash's 900 ms timer"
echo "idle after start: RSS $(( $(median "${rss[@]}") / 1024 )) MiB, PSS $(( $(median "${pss[@]}") / 1024 )) MiB, USS $(( $(median "${uss[@]}") / 1024 )) MiB (medians)"
echo "starts that read or wrote the media framework's plugin registry before any file played: $scans of $runs"
