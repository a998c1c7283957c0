#!/usr/bin/env bash
# Starts the real program in a real X server and checks, as a person would see it, that the splash
# comes first, alone, and gives way to the main window at its size.
set -u
program=${1:?program}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config" "$home/.run"
chmod 700 "$home/.run"

state() { xwininfo -name "$1" 2>/dev/null | sed -n 's/.*Map State: //p'; }
size() { xwininfo -name "$1" 2>/dev/null | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }

env -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/.run" "$program" &
pid=$!
fail() { echo "FALLO: $*"; kill "$pid" 2>/dev/null; exit 1; }

for _ in $(seq 200); do [ "$(state Form1)" = IsViewable ] && break; sleep 0.05; done
[ "$(state Form1)" = IsViewable ] || fail "the splash window never came on screen"
[ "$(state 'TRAVOLEN Por QUENTARIS')" != IsViewable ] || fail "the main window showed together with the splash"
[ "$(size Form1)" = "429x258" ] || fail "splash size $(size Form1)"

for _ in $(seq 200); do [ "$(state 'TRAVOLEN Por QUENTARIS')" = IsViewable ] && break; sleep 0.05; done
[ "$(state 'TRAVOLEN Por QUENTARIS')" = IsViewable ] || fail "the main window did not come on screen"
[ "$(state Form1)" != IsViewable ] || fail "the splash window is still on screen"
width=$(size 'TRAVOLEN Por QUENTARIS' | cut -dx -f1)
[ "$width" = 792 ] || fail "main window width $width"
[ -d "$home/TRAVOLEN MUSIC" ] || fail "the default output folder was not created"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
echo "1 passed, 0 failed"
