# Two or more sshd servers of our own on 127.0.0.1 stand for other machines:
# host keys and a user key made for them, key-only login as the current user.
# Sourced by the tests and the benchmark of scan_folder.sh, which define
# before it: scratch (a directory of their own, removed by them), servers (the
# servers' process numbers, for stop_server), and skip (called with a reason
# where sshd cannot run here). Each start_server NAME FELDKORB adds NAME to
# $scratch/ssh_config, its remote feldkorb FELDKORB, and sets port_NAME and
# pid_NAME.

# Ends a server with the sessions it started.
stop_server() {
  for child in $(pgrep -P "$1" 2>/dev/null); do stop_server "$child"; done
  kill -9 "$1" 2>/dev/null
}

ssh-keygen -q -t ed25519 -N '' -f "$scratch/host_key" || exit 1
ssh-keygen -q -t ed25519 -N '' -f "$scratch/user_key" || exit 1
cp "$scratch/user_key.pub" "$scratch/authorized_keys"
user=$(id -un)

# start_server NAME FELDKORB: an sshd on a free port of 127.0.0.1, its host
# in ssh_config as NAME.
start_server() {
  for attempt in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$scratch/sshd_$1" <<CONFIG
ListenAddress 127.0.0.1:$port
HostKey $scratch/host_key
PidFile none
AuthorizedKeysFile $scratch/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
AllowUsers $user
SetEnv FELDKORB=$2
CONFIG
    "$sshd" -D -e -f "$scratch/sshd_$1" 2>"$scratch/sshd_$1.log" &
    pid=$!
    servers="$servers $pid"
    cat >>"$scratch/ssh_config" <<CONFIG
Host $1
  HostName 127.0.0.1
  Port $port
  User $user
  IdentityFile $scratch/user_key
  IdentitiesOnly yes
  BatchMode yes
  PasswordAuthentication no
  StrictHostKeyChecking yes
  UserKnownHostsFile $scratch/known_hosts
  ConnectTimeout 5
CONFIG
    printf '[127.0.0.1]:%s %s\n' "$port" "$(cut -d' ' -f1,2 "$scratch/host_key.pub")" >>"$scratch/known_hosts"
    tries=0
    while [ "$tries" -lt 50 ]; do
      if ssh -F "$scratch/ssh_config" "$1" true </dev/null 2>"$scratch/ssh_$1.log"; then
        eval "port_$1=$port pid_$1=$pid"
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
      tries=$((tries + 1))
    done
    stop_server "$pid"
  done
  skip "sshd cannot run here: $(tail -n 3 "$scratch/sshd_$1.log" "$scratch/ssh_$1.log" | tr '\n' ' ')"
}
