#!/usr/bin/env bash
# Started where there is no screen, the program says so in Spanish, points to the console batch and
# ends with code 1, rather than aborting with Qt's English message.
set -u
program=${1:?program}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
status=0

try() {
  local what=$1; shift
  local err="$home/err" code
  env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/.config" "$@" "$program" \
    >/dev/null 2>"$err"
  code=$?
  if [ "$code" != 1 ]; then echo "FALLO ($what): exit code $code"; cat "$err"; status=1; return; fi
  grep -q 'no hay ninguna pantalla' "$err" || { echo "FALLO ($what): no Spanish message"; cat "$err"; status=1; }
  grep -q 'travolen-lote' "$err" || { echo "FALLO ($what): the console batch is not named"; status=1; }
  if grep -qiE 'abort|platform plugin|could not connect' "$err"; then
    echo "FALLO ($what): Qt's own message came through"; cat "$err"; status=1
  fi
  [ -z "$(ls -A "$home" | grep -v '^err$')" ] || { echo "FALLO ($what): it left files behind"; ls -A "$home"; status=1; }
}

try "no DISPLAY" env -u DISPLAY
# A display that is named but has no server behind it is the same as none.
try "dead DISPLAY" env DISPLAY=:7391
exit $status
