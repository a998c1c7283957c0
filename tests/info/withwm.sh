#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) with a window manager (openbox), so that its windows get
# real frames and title bars, as on a desktop.
#   withwm.sh COMMAND [ARGS...]
set -u
[ $# -ge 1 ] || { echo "uso: $0 ORDEN [ARGUMENTOS...]" >&2; exit 2; }
exec "$(dirname "$0")/../support/xserver.sh" bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  # The window manager is ready once it has claimed the screen.
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
  "$@"
  rc=$?
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  exit $rc
' withwm "$@"
