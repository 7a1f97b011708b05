#!/usr/bin/env bash
# A one-machine Slurm cluster in a folder of its own: munged, slurmctld and
# slurmd on this host, talking over the loopback address only, so that the
# Slurm recipes for zuk-run can be tried (and tested) without a cluster.
#
#   export SLURM_CONF=$(scripts/local-slurm.sh start [DIR])
#   scripts/local-slurm.sh status [DIR]
#   scripts/local-slurm.sh stop [DIR]
#
# start makes DIR (default: a new folder under $TMPDIR or /tmp; DIR must not
# exist or be empty), writes DIR/slurm.conf, starts the three daemons, waits
# until sinfo shows the node idle and prints the path of slurm.conf, which
# every Slurm command finds through SLURM_CONF. stop cancels the jobs left,
# stops the daemons it started (by their process ids, recorded in DIR) and
# removes DIR; without DIR, status and stop take the folder of $SLURM_CONF.
#
# The munge key is LOCAL_SLURM_MUNGE_KEY when set (a key file, read only),
# otherwise a new one in DIR. LOCAL_SLURM_PORT=P takes ports P and P+1
# (above 1024) instead of two that the kernel finds free. Run as root: the
# cluster's SlurmUser is root.
set -euo pipefail

die() { echo "local-slurm: $*" >&2; exit 1; }
say() { echo "local-slurm: $*" >&2; }
marker=local-slurm.pids   # daemon name and pid per line: what stop may end

# The tail of a daemon's logs, for a message that says why it failed.
show_log() {
  local f
  for f in "$@"; do
    [[ -s $f ]] || continue
    echo "--- last lines of $f:" >&2
    tail -n 25 "$f" >&2
  done
}

alive() { [[ -d /proc/$1 ]] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }

# A recorded pid is ours only while its command line names our folder: a pid
# that was reused by another program is never signalled.
ours() {
  local pid=$1 dir=$2
  alive "$pid" && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$dir/"
}

folder_of() {
  local dir=${1:-}
  if [[ -z $dir ]]; then
    [[ -n ${SLURM_CONF:-} ]] || die "give the cluster's folder, or set SLURM_CONF to its slurm.conf"
    dir=$(dirname "$SLURM_CONF")
  fi
  dir=$(realpath -m "$dir")
  echo "$dir"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])'
}

port_in_use() {
  ! python3 -c 'import socket, sys; s = socket.socket(); s.bind(("", int(sys.argv[1])))' "$1" 2>/dev/null
}

# Runs a daemon in the foreground of a session of its own, detached from the
# caller's terminal and output (a test runner waits for its pipes to close),
# and records its pid.
launch() {
  local name=$1 dir=$2
  shift 2
  setsid "$@" </dev/null >>"$dir/log/$name.out" 2>&1 &
  echo "$name $!" >>"$dir/$marker"
}

pid_of() { awk -v n="$1" '$1 == n { print $2 }' "$2/$marker"; }

start() {
  local dir
  if [[ -n ${1:-} ]]; then
    dir=$(realpath -m "$1")
    if [[ -e $dir ]]; then
      [[ ! -f $dir/$marker ]] || die "$dir holds a cluster started before: scripts/local-slurm.sh stop $dir ends it"
      [[ -d $dir && -z $(ls -A "$dir") ]] || die "$dir exists and is not an empty folder"
    fi
    mkdir -p "$dir"
  else
    dir=$(mktemp -d "${TMPDIR:-/tmp}/local-slurm.XXXXXX")
  fi
  chmod 755 "$dir"
  : >"$dir/$marker"
  # Whatever fails from here on stops what was started and removes the folder.
  start_dir=$dir
  trap '[[ -z $start_dir ]] || stop_dir "$start_dir" >/dev/null 2>&1 || true' EXIT
  trap 'exit 1' INT TERM
  start_in "$dir"
  start_dir=""
  echo "$dir/slurm.conf"
}

start_in() {
  local dir=$1 prog
  [[ $(id -u) == 0 ]] || { say "run as root: the cluster's SlurmUser is root"; return 1; }
  for prog in munged munge unmunge slurmctld slurmd slurmstepd sinfo scontrol python3; do
    command -v "$prog" >/dev/null ||
      { say "$prog not found: install Debian's slurm-wlm and munge (scripts/install-deps.sh slurm-wlm munge)"; return 1; }
  done
  # A unix socket's path holds at most 107 bytes.
  ((${#dir} <= 80)) || { say "the folder's path is too long for munged's socket: $dir"; return 1; }
  mkdir -p "$dir"/{munge,state,spool,log,tmp}
  # munged wants its socket's folders open to every user, and no one else
  # writing where its key is.
  chmod 755 "$dir"/munge

  local key
  if [[ -n ${LOCAL_SLURM_MUNGE_KEY:-} ]]; then
    key=$LOCAL_SLURM_MUNGE_KEY
    [[ -r $key && -s $key ]] || { say "no munge key at $key (LOCAL_SLURM_MUNGE_KEY)"; return 1; }
  else
    key=$dir/munge/munge.key
    if command -v mungekey >/dev/null; then
      mungekey --create --keyfile="$key" 2>"$dir/log/mungekey.out" ||
        { say "no munge key: mungekey could not create $key"; show_log "$dir/log/mungekey.out"; return 1; }
    else
      (umask 077 && dd if=/dev/urandom of="$key" bs=1024 count=1 status=none) ||
        { say "no munge key: could not create $key"; return 1; }
    fi
    chmod 600 "$key"
  fi

  local ctld_port d_port
  if [[ -n ${LOCAL_SLURM_PORT:-} ]]; then
    [[ $LOCAL_SLURM_PORT =~ ^[0-9]+$ ]] && ((LOCAL_SLURM_PORT > 1024 && LOCAL_SLURM_PORT < 65535)) ||
      { say "LOCAL_SLURM_PORT must be a port above 1024: $LOCAL_SLURM_PORT"; return 1; }
    ctld_port=$LOCAL_SLURM_PORT
    d_port=$((LOCAL_SLURM_PORT + 1))
  else
    ctld_port=$(free_port)
    d_port=$(free_port)
    while [[ $d_port == "$ctld_port" ]]; do d_port=$(free_port); done
  fi
  local p
  for p in "$ctld_port" "$d_port"; do
    ((p > 1024)) || { say "port $p is not above 1024"; return 1; }
    if port_in_use "$p"; then say "port $p is in use"; return 1; fi
  done

  # The node as slurmd sees this machine (its CPUs and memory), under the
  # host's short name, reached at the loopback address.
  local host node
  host=$(hostname -s)
  node=$(slurmd -C 2>&1 | sed -n 's/^NodeName=[^ ]* //p') || true
  [[ $node == *CPUs=* && $node == *RealMemory=* ]] ||
    { say "slurmd -C did not describe this machine: $(slurmd -C 2>&1 | head -n 5)"; return 1; }

  local socket=$dir/munge/munge.socket
  cat >"$dir/slurm.conf" <<EOF
# A one-machine cluster made by scripts/local-slurm.sh; everything it keeps
# is in $dir.
ClusterName=zuklocal
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$ctld_port
SlurmdPort=$d_port
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
TmpFS=$dir/tmp
PlugStackConfig=$dir/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
SchedulerType=sched/backfill
ReturnToService=2
# Finished jobs stay known to scontrol for 10 minutes (there is no sacct here).
MinJobAge=600
KillWait=5
NodeName=$host NodeAddr=127.0.0.1 $node State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
  : >"$dir/plugstack.conf"
  export SLURM_CONF=$dir/slurm.conf

  launch munged "$dir" munged --foreground --socket="$socket" --key-file="$key" \
    --pid-file="$dir/munge/munged.pid" --seed-file="$dir/munge/munged.seed"
  wait_for munged "$dir" 30 "munge -n -S '$socket' | unmunge -S '$socket'" "$dir/log/munged.out" || return 1

  launch slurmctld "$dir" slurmctld -D -i -f "$dir/slurm.conf"
  wait_for slurmctld "$dir" 60 "scontrol ping | grep -q UP" \
    "$dir/log/slurmctld.log" "$dir/log/slurmctld.out" || return 1

  launch slurmd "$dir" slurmd -D -N "$host" -f "$dir/slurm.conf"
  wait_for slurmd "$dir" 90 "sinfo -h -N -n '$host' -o %t | grep -qx idle" \
    "$dir/log/slurmd.log" "$dir/log/slurmd.out" "$dir/log/slurmctld.log" || {
      say "the node's state: $(sinfo -h -N -o '%t %E' 2>&1 || true)"
      return 1
    }
  say "the cluster is up in $dir (slurmctld on port $ctld_port, slurmd on $d_port)"
}

# Waits until CHECK succeeds; fails, with the logs' tails, when the daemon
# dies or SECONDS pass first.
wait_for() {
  local name=$1 dir=$2 seconds=$3 check=$4
  shift 4
  local pid tries=$((seconds * 5))
  pid=$(pid_of "$name" "$dir")
  while ! eval "$check" >/dev/null 2>&1; do
    if ! alive "$pid"; then
      say "$name died at start"
      show_log "$@"
      return 1
    fi
    if ((--tries <= 0)); then
      say "$name was not ready after $seconds s"
      show_log "$@"
      return 1
    fi
    sleep 0.2
  done
}

stop_pid() {
  local name=$1 pid=$2 dir=$3 tries
  ours "$pid" "$dir" || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for ((tries = 0; tries < 100; tries++)); do
    ours "$pid" "$dir" || return 0
    sleep 0.2
  done
  say "$name ($pid) did not stop in 20 s: killed"
  kill -KILL "$pid" 2>/dev/null || true
}

stop_dir() {
  local dir=$1
  # A start that failed has removed its folder already.
  if [[ ! -e $dir ]]; then say "no cluster in $dir: nothing to stop"; return 0; fi
  [[ -f $dir/$marker ]] || die "$dir is not a folder made by local-slurm.sh start"
  export SLURM_CONF=$dir/slurm.conf
  local ctld tries
  ctld=$(pid_of slurmctld "$dir")
  # Jobs still running would leave their slurmstepd behind the daemons.
  if [[ -n $ctld ]] && ours "$ctld" "$dir" && [[ -n $(squeue -h -o %A 2>/dev/null) ]]; then
    scancel --full $(squeue -h -o %A) 2>/dev/null || true
    for ((tries = 0; tries < 150; tries++)); do
      [[ -z $(squeue -h -o %A 2>/dev/null) ]] && break
      sleep 0.2
    done
  fi
  local name pid
  for name in slurmd slurmctld munged; do
    pid=$(pid_of "$name" "$dir")
    if [[ -n $pid ]]; then stop_pid "$name" "$pid" "$dir"; fi
  done
  rm -rf "$dir"
  say "stopped; $dir removed"
}

status() {
  local dir=$1 name pid state=0
  [[ -f $dir/$marker ]] || die "$dir is not a folder made by local-slurm.sh start"
  while read -r name pid; do
    if ours "$pid" "$dir"; then
      echo "$name: running ($pid)"
    else
      echo "$name: not running"
      state=1
    fi
  done <"$dir/$marker"
  SLURM_CONF=$dir/slurm.conf sinfo -N || state=1
  return $state
}

case "${1:-}" in
  start) start "${2:-}" ;;
  stop) dir=$(folder_of "${2:-}") && stop_dir "$dir" ;;
  status) dir=$(folder_of "${2:-}") && status "$dir" ;;
  *) echo "usage: $0 start [DIR] | status [DIR] | stop [DIR]" >&2; exit 2 ;;
esac
