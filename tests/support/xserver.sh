#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb, 1280x1024, 24 bits, or the screen TRAVOLEN_XSCREEN names,
# as 1280x900x24) that picks its own display number:
# the server binds a free one itself and says which, so two runs at once, or a lock file left behind by
# a server that died, never make a command connect to a display that is not its own. It does not reset
# when its last client leaves, so a program started right after another one ended finds it there.
#   xserver.sh COMMAND [ARGS...]
set -u
[ $# -ge 1 ] || { echo "uso: $0 ORDEN [ARGUMENTOS...]" >&2; exit 2; }
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${TRAVOLEN_XSCREEN:-1280x1024x24}" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$dir"' EXIT
# The number arrives once the server accepts connections.
for _ in $(seq 600); do
  [ -s "$dir/display" ] && break
  kill -0 $server 2>/dev/null || { echo "Xvfb no arrancó:" >&2; cat "$dir/log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "Xvfb no dio su pantalla" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$dir/display")"
unset XAUTHORITY
"$@"
