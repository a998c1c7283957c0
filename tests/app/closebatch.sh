#!/usr/bin/env bash
# A close request during a batch ends the real program at once and leaves nothing behind, every time:
# the same start, queue, "Comprimir" and close box as a person would use, 20 times in a row.
#   closebatch.sh PROGRAM XCLOSE [RUNS]
# Each run queues a 3 s WAV and a 300 s one (the short one first, by name), clicks "Comprimir", waits
# for the short one's MP3, then sends the main window the close request a window manager sends. The
# run passes when the program ends; it fails when the batch's finish notice shows instead. After it,
# the output folder must hold the short file's MP3 and nothing else: no MP3 of the long file, no
# temporary file.
set -u
program=${1:?program}
xclose=${2:?xclose}
runs=${3:-20}
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
"$xclose" --wav "$work/largo.wav" 300 || { echo "FALLO: no se pudo escribir el WAV largo"; exit 1; }
"$xclose" --wav "$work/corto.wav" 3 || { echo "FALLO: no se pudo escribir el WAV corto"; exit 1; }

find_window() {
  local id=""
  for _ in $(seq 400); do id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1); [ -n "$id" ] && break; sleep 0.05; done
  echo "$id"
}

for run in $(seq "$runs"); do
  home="$work/home$run"
  mkdir -p "$home/.config" "$home/.run"
  chmod 700 "$home/.run"
  ln -s "$work/largo.wav" "$home/largo.wav"
  ln -s "$work/corto.wav" "$home/corto.wav"
  out="$home/TRAVOLEN MUSIC"
  env -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/.run" \
    "$program" >"$work/log$run" 2>&1 &
  pid=$!
  main=$(find_window '^TRAVOLEN Por QUENTARIS$')
  [ -n "$main" ] || { echo "FALLO (vuelta $run): la ventana principal no apareció"; exit 1; }
  # Both files of the open folder C:\ (the home folder) into the queue, then "Comprimir". The places are
  # the form's, under the menu bar.
  xdotool mousemove --window "$main" 150 68 click 1
  xdotool key --window "$main" ctrl+a
  xdotool mousemove --window "$main" 315 95 click 1
  xdotool mousemove --window "$main" 66 310 click 1
  for _ in $(seq 600); do [ -e "$out/corto.mp3" ] && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  [ -e "$out/corto.mp3" ] || { echo "FALLO (vuelta $run): el lote no empezó"; cat "$work/log$run"; exit 1; }
  sleep 0.5  # into the long file
  "$xclose" "$main" || { echo "FALLO (vuelta $run): no se pudo pedir el cierre"; exit 1; }
  ended=""
  for _ in $(seq 2400); do
    if ! kill -0 "$pid" 2>/dev/null; then ended=yes; break; fi
    if xdotool search --onlyvisible --name '^TRAVOLEN "Proceso Terminado"$' >/dev/null 2>&1; then break; fi
    sleep 0.05
  done
  if [ -z "$ended" ]; then
    echo "FALLO (vuelta $run): el cierre no se atendió y el lote siguió hasta el final"
    exit 1
  fi
  wait "$pid" 2>/dev/null
  pid=""
  left=$(cd "$out" && ls -A)
  [ "$left" = corto.mp3 ] || { echo "FALLO (vuelta $run): en la carpeta de salida quedó: $left"; exit 1; }
  rm -rf "$home"
done
echo "$runs passed, 0 failed"
