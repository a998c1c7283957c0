#!/usr/bin/env bash
# The "Más de una máquina" recipe on this one machine, run by hand as root:
#   bench/cluster/cluster.sh build/travolen-lote [COUNT] [SECONDS]
# A private sshd on its own port on localhost, with two logins (two users with homes of their own)
# standing for two machines of one core each. Over COUNT stereo WAVs of SECONDS (200 x 5 s by default):
#   1. the recipe that sends each WAV and brings its MP3 back (--transferfile / --return), then a local
#      travolen-lote --continuar over the returned tree: every MP3 must be there and decode whole;
#   2. the recipe on a shared folder (--wd), then the same order again with --continuar: every file
#      must be "omitido" and no MP3 touched;
#   3. a plain `lame -b 160` loop and `parallel -j2 lame -b 160` on the same files, for comparison.
# Installs openssh-server and rsync if they are missing (only this bench needs them); removes its users
# at the end.
set -euo pipefail
lote=$(realpath "${1:?travolen-lote}")
count=${2:-200} seconds=${3:-5}
wavs=$(dirname "$lote")/bench/lote/bench_lote_wavs
[ "$(id -u)" -eq 0 ] || { echo "run as root: it starts sshd and adds two users" >&2; exit 1; }
command -v parallel >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends parallel
[ -x /usr/sbin/sshd ] || DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends openssh-server
command -v rsync >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends rsync  # --transferfile

work=$(mktemp -d /tmp/travolen-cluster.XXXXXX)
chmod 755 "$work"
port=$((22000 + RANDOM % 2000))
users=(travolen-nodo1 travolen-nodo2)
cleanup() {
  # The shared connections first: a login with a session still open cannot be removed.
  for h in nodo1 nodo2; do [ -f "$work/ssh_config" ] && ssh -F "$work/ssh_config" -O exit "$h" 2>/dev/null || true; done
  [ -f "$work/sshd.pid" ] && kill "$(cat "$work/sshd.pid")" 2>/dev/null || true
  sleep 1
  for u in "${users[@]}"; do
    id "$u" >/dev/null 2>&1 && { userdel -r "$u" >/dev/null 2>&1 || echo "could not remove the login $u" >&2; }
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The program where both logins reach it, the keys, the server and the client's settings.
mkdir -p "$work/bin" /run/sshd
cp "$lote" "$work/bin/travolen-lote"
chmod 755 "$work/bin" "$work/bin/travolen-lote"
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
chmod 644 "$work/authorized_keys"
# A new account's password is locked ("!"), and sshd without PAM turns a locked account away even
# with a key: "*" leaves it with no password, unlocked.
for u in "${users[@]}"; do id "$u" >/dev/null 2>&1 || useradd -m -s /bin/bash "$u"; usermod -p '*' "$u"; done
cat >"$work/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication no
MaxStartups 100
MaxSessions 100
AllowUsers ${users[*]}
CONF
/usr/sbin/sshd -f "$work/sshd_config"
cat >"$work/ssh_config" <<CONF
Host nodo1 nodo2
  HostName 127.0.0.1
  Port $port
  IdentityFile $work/client_key
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
  ControlMaster auto
  ControlPath $work/ctl-%r@%h
  ControlPersist 120
Host nodo1
  User ${users[0]}
Host nodo2
  User ${users[1]}
CONF
ssh="ssh -F $work/ssh_config"
for h in nodo1 nodo2; do $ssh "$h" true; done

now() { date +%s.%N; }
elapsed() { echo "$(now) - $1" | bc -l; }

shared=$work/compartido
mkdir -p "$shared"
"$wavs" "$shared/wav" "$count" "$seconds"
mkdir -p "$shared/mp3/wav"
chmod -R a+rwX "$shared"
lote_remote=$work/bin/travolen-lote

# 1. Send each WAV, bring its MP3 back.
local_dir=$work/local
mkdir -p "$local_dir"
cp -r "$shared/wav" "$local_dir/wav"
cd "$local_dir"
t0=$(now)
find wav -name '*.wav' -print0 |
  parallel -0 --will-cite --ssh "$ssh" -S 1/nodo1,1/nodo2 --transferfile {} --return mp3/{.}.mp3 --cleanup \
    --joblog registro "$lote_remote" --estereo --trabajos 1 --salida mp3 --informe json {} >informe.json
t_transfer=$(elapsed "$t0")
returned=$(find mp3 -name '*.mp3' -size +0 | wc -l)
failed=$(awk 'NR > 1 && $7 != 0' registro | wc -l)
check=$("$lote" --continuar --estereo --salida mp3 --informe json wav | grep -c '"result":"omitido"' || true)
hosts=$(awk 'NR > 1 {print $2}' registro | sort | uniq -c | tr -s ' ' | tr '\n' ';')
echo "transfer recipe: $count files in ${t_transfer} s; returned $returned MP3, $failed failed jobs; " \
  "verified whole by a local --continuar: $check of $count; jobs per host:$hosts"

# 2. A shared folder: both logins work in it; then the same order with --continuar.
cd "$shared"
recipe() {
  find wav -name '*.wav' -print0 |
    parallel -0 --will-cite --ssh "$ssh" -S 1/nodo1,1/nodo2 --wd "$shared" --joblog "$1" \
      "$lote_remote" --estereo --trabajos 1 --salida mp3 --informe json "${@:2}" {}
}
t0=$(now)
recipe registro1 >informe1.json
t_shared=$(elapsed "$t0")
made=$(grep -c '"result":"hecho"' informe1.json || true)
verified=$(grep -c '"verified":true' informe1.json || true)
before=$(find mp3 -name '*.mp3' -printf '%p %s %T@\n' | sort | md5sum)
t0=$(now)
recipe registro2 --continuar >informe2.json
t_again=$(elapsed "$t0")
skipped=$(grep -c '"result":"omitido"' informe2.json || true)
after=$(find mp3 -name '*.mp3' -printf '%p %s %T@\n' | sort | md5sum)
same=no; [ "$before" = "$after" ] && same=yes
echo "shared folder: $count files in ${t_shared} s; made $made, verified $verified;" \
  "again with --continuar in ${t_again} s: $skipped omitido, MP3 untouched: $same"

# 3. The lame tool on the same files.
mkdir -p "$work/lame1" "$work/lame2"
cd "$shared/wav"
t0=$(now)
for f in *.wav; do lame --quiet -b 160 "$f" "$work/lame1/$f.mp3"; done
t_loop=$(elapsed "$t0")
t0=$(now)
ls ./*.wav | parallel --will-cite -j2 lame --quiet -b 160 {} "$work/lame2/{/}.mp3"
t_plame=$(elapsed "$t0")
printf 'lame loop %.2f s; parallel -j2 lame %.2f s\n' "$t_loop" "$t_plame"
printf 'ratios: transfer recipe / parallel lame %.2f; shared folder / parallel lame %.2f; shared / lame loop %.2f\n' \
  "$(echo "$t_transfer / $t_plame" | bc -l)" "$(echo "$t_shared / $t_plame" | bc -l)" \
  "$(echo "$t_shared / $t_loop" | bc -l)"
[ "$returned" -eq "$count" ] && [ "$check" -eq "$count" ] && [ "$made" -eq "$count" ] && [ "$skipped" -eq "$count" ] \
  && [ "$same" = yes ]
