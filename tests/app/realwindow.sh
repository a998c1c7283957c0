#!/usr/bin/env bash
# Starts the real program in a real X server and checks, as a person would see it, that the splash
# comes first, alone, and gives way to the main window at its size; that the secondary windows
# belong to the main window and that the invalid-character window stays where it was put.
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

# Watched until the main window shows. Seen on screen before and after the main window is asked, the
# splash was on screen with it; a busy machine may make the watch slower, never make it see that.
splash_size=""
for _ in $(seq 600); do
  before=$(state Form1)
  main_state=$(state 'TRAVOLEN Por QUENTARIS')
  after=$(state Form1)
  if [ "$before" = IsViewable ] && [ "$main_state" = IsViewable ] && [ "$after" = IsViewable ]; then
    fail "the main window showed together with the splash"
  fi
  [ "$before" = IsViewable ] && [ -z "$splash_size" ] && splash_size=$(size Form1)
  [ "$main_state" = IsViewable ] && break
  sleep 0.05
done
[ -n "$splash_size" ] || fail "the splash window never came on screen"
[ "$splash_size" = "429x258" ] || fail "splash size $splash_size"
[ "$(state 'TRAVOLEN Por QUENTARIS')" = IsViewable ] || fail "the main window did not come on screen"
[ "$(state Form1)" != IsViewable ] || fail "the splash window is still on screen"
width=$(size 'TRAVOLEN Por QUENTARIS' | cut -dx -f1)
[ "$width" = 792 ] || fail "main window width $width"
[ -d "$home/TRAVOLEN MUSIC" ] || fail "the default output folder was not created"

# The secondary windows belong to the main window, and the error window cannot be moved away.
find_window() {
  local id=""
  for _ in $(seq 100); do id=$(xdotool search --name "$1" 2>/dev/null | head -1); [ -n "$id" ] && break; sleep 0.05; done
  echo "$id"
}
owner_of() { xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # //p'; }
place() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x "," y}'; }
main=$(find_window '^TRAVOLEN Por QUENTARIS$')
main_hex=$(printf '0x%x' "$main")
# btnseldir, in the output frame, under the menu bar.
xdotool mousemove --window "$main" 675 271 click 1
chooser=$(find_window '^Directorio de salida $')
[ -n "$chooser" ] || fail "the output folder chooser did not open"
[ "$(owner_of "$chooser")" = "$main_hex" ] || fail "the chooser does not belong to the main window"
xdotool mousemove --window "$chooser" 124 316 click 1  # "&Crear Nuevo Directorio"
names=$(find_window '^Nombre del directorio a crear$')
[ -n "$names" ] || fail "the name window did not open"
[ "$(owner_of "$names")" = "$main_hex" ] || fail "the name window does not belong to the main window"
xdotool mousemove --window "$names" 156 53 click 1
xdotool type --window "$names" 'a*'
error=$(find_window '^Caracter no valido...$')
[ -n "$error" ] || fail "the invalid-character window did not open"
[ "$(owner_of "$error")" = "$main_hex" ] || fail "the invalid-character window does not belong to the main window"
before=$(place "$error")
xdotool windowmove "$error" 10 10
sleep 0.5
[ "$(place "$error")" = "$before" ] || fail "the invalid-character window was moved to $(place "$error")"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
echo "2 passed, 0 failed"
