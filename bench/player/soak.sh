#!/usr/bin/env bash
# The player's long sessions on the default output, as users get it, run by hand:
#   bench/player/soak.sh build-rel/bench/player/bench_player [COUNT]
# Starts a PulseAudio server of its own with one silent (null) output, as the tests do, points the
# player at it, and runs `bench_player ciclos COUNT` and `bench_player mezcla COUNT` (500 by default)
# through the default output (autoaudiosink, which is what an unset TRAVOLEN_AUDIO_SINK builds; mezcla
# is told so by name, since on its own it plays into a fakesink). Prints what each prints: descriptors
# and resident memory from start to end.
set -euo pipefail
player=$(realpath "${1:?bench_player}")
count=${2:-500}
dir=$(mktemp -d)
pulse=
cleanup() {
  [ -n "$pulse" ] && kill "$pulse" 2>/dev/null && wait "$pulse" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

socket=$dir/pulse/native
XDG_RUNTIME_DIR=$dir HOME=$dir PULSE_SERVER= pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
  --use-pid-file=no --load="module-null-sink sink_name=travolen_prueba rate=44100 channels=2" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$socket" >"$dir/pulse.log" 2>&1 &
pulse=$!
for _ in $(seq 400); do
  [ -S "$socket" ] && break
  sleep 0.025
done
[ -S "$socket" ] || { echo "pulseaudio made no socket:" >&2; cat "$dir/pulse.log" >&2; exit 1; }
export PULSE_SERVER=unix:$socket
# No window is shown: any display will do.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

echo "== ciclos $count (default output)"
env -u TRAVOLEN_AUDIO_SINK "$player" ciclos "$count"
echo "== mezcla $count (default output)"
TRAVOLEN_AUDIO_SINK=autoaudiosink "$player" mezcla "$count"
