#!/usr/bin/env bash
# Neither access code, nor a code a user sets, may be read in the clear in the program, its tool, its
# pictures or the settings file the tool writes.
#   nocleartext.sh PROGRAM TOOL RESOURCES_FOLDER
set -u
program=${1:?program} tool=${2:?tool} resources=${3:?resources}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail() { echo "FALLO: $*"; exit 1; }
# Found as bytes (UTF-8 or Latin-1) or as UTF-16, the form Qt keeps its string literals in.
holds() {
  local code=$1; shift
  local wide
  wide=$(printf '%s' "$code" | sed 's/./&\\x00/g')
  grep -r -a -q -F -- "$code" "$@" || LC_ALL=C grep -r -a -q -P -- "$wide" "$@"
}

codes=(mirlobajonieve4u pemu)
for code in "${codes[@]}"; do
  for file in "$program" "$tool"; do
    ! holds "$code" "$file" || fail "$(basename "$file") holds a code in the clear"
  done
  ! holds "$code" "$resources" || fail "a resource holds a code in the clear"
done

# A user's new code, written by the tool: only its hash reaches the settings file.
new='Otra clave 99'
printf '%s\n' "$new" | HOME="$home" XDG_CONFIG_HOME="$home/.config" "$tool" --guardar 2 >"$home/out" 2>/dev/null \
  || fail "the tool did not store the code"
settings="$home/.config/TRAVOLEN/TRAVOLEN.ini"
[ -s "$settings" ] || fail "no settings file was written"
grep -q '^Clave2=.*pbkdf2-sha256\$' "$settings" || fail "the settings file holds no hash for code 2"
grep -q -F "$(cat "$home/out")" "$settings" || fail "the tool printed another hash than it stored"
for code in "$new" "${codes[@]}"; do
  ! holds "$code" "$settings" "$home/out" || fail "the settings file holds a code in the clear"
done
echo "1 passed, 0 failed"
