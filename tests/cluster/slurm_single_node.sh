#!/usr/bin/env bash
# Runs a command against a throw-away, single-node Slurm cluster.
#
#   tests/cluster/slurm_single_node.sh WORK_DIR -- COMMAND [ARGS...]
#
# Everything the cluster needs (munge key and socket, slurm.conf, state,
# spool, logs, pid files) lives in WORK_DIR; nothing under /etc is touched.
# COMMAND runs with SLURM_CONF=WORK_DIR/slurm.conf exported, so sbatch,
# squeue, scancel, ... talk to this cluster.  The daemons are stopped again
# whatever happens (normal exit, failure, SIGINT/SIGTERM, and - through a
# small watchdog - even when this script itself is SIGKILLed).
#
# Two settings a test may change: KORVA_SLURM_CPUS (the CPUs the node claims,
# the machine's by default) and KORVA_SLURM_SCHEDULER_PARAMETERS (Slurm's
# SchedulerParameters, none by default). Everything else, MaxArraySize among
# it, stays at Slurm's defaults.
#
# Exit status: COMMAND's status, or 77 after a "SKIP: ..." line when the
# machine cannot run the daemons (no root, packages missing, start failure).
# Needs root or passwordless sudo, plus the Debian packages slurm-wlm and
# munge.  Without root the daemons run through "sudo -n" and COMMAND runs
# as the calling user.

set -u

usage() {
    echo "usage: $0 WORK_DIR -- COMMAND [ARGS...]" >&2
    exit 2
}
[ $# -ge 3 ] && [ "$2" = "--" ] || usage
WORK=$1
shift 2

skip() {
    echo "SKIP: $*"
    exit 77
}

# --- can we run daemons at all? --------------------------------------------
if [ "$(id -u)" -eq 0 ]; then
    AS_ROOT=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    AS_ROOT=(sudo -n --preserve-env=SLURM_CONF)
else
    skip "starting slurm daemons needs root or passwordless sudo"
fi
as_root() { "${AS_ROOT[@]}" "$@"; }

# The daemons live in sbin, which a normal user's PATH may lack; look them up
# there without changing the PATH that COMMAND sees.
find_tool() { PATH=$PATH:/usr/sbin:/sbin command -v "$1" 2>/dev/null; }
for tool in munged slurmctld slurmd sbatch squeue sinfo scancel hostname ss setsid timeout; do
    find_tool "$tool" >/dev/null ||
        skip "'$tool' not found (install the Debian packages slurm-wlm and munge)"
done
MUNGED=$(find_tool munged)
SLURMCTLD=$(find_tool slurmctld)
SLURMD=$(find_tool slurmd)

mkdir -p "$WORK" || skip "cannot create $WORK"
WORK=$(cd "$WORK" && pwd -P)
case $WORK in
*[[:space:]#]*) skip "WORK_DIR '$WORK' has whitespace or '#', which slurm.conf cannot hold" ;;
esac
NODE=$(hostname -s)
[ -n "$NODE" ] || skip "hostname -s gave nothing"

# --- layout ---------------------------------------------------------------
# WORK/slurm.conf, WORK/slurm/{state,log,pid,munge.key,...}.  Sockets (munge
# socket, slurmd's per-step sockets in its spool dir) have a ~107 byte path
# limit, so with a deep WORK they go to a short directory under /tmp.
export SLURM_CONF=$WORK/slurm.conf
DIR=$WORK/slurm
as_root rm -rf "$DIR" || skip "cannot clear $DIR"
mkdir -p "$DIR/state" || skip "cannot create $DIR"
if [ ${#WORK} -le 60 ]; then
    SOCK_DIR=$DIR/run
    mkdir -p "$SOCK_DIR"
    OWN_SOCK_DIR=
else
    SOCK_DIR=$(mktemp -d /tmp/korva-slurm.XXXXXX) || skip "mktemp failed"
    OWN_SOCK_DIR=$SOCK_DIR
fi
chmod 755 "$SOCK_DIR" # munged wants its socket directory world-searchable
mkdir -p "$SOCK_DIR/spool"
MUNGE_SOCKET=$SOCK_DIR/munge.socket

# Every daemon, COMMAND, and so every slurmstepd and job process, gets this
# marker in its environment; the final sweep uses it to find leftovers.
MARK=KORVA_SLURM_HARNESS=$DIR

# --- stopping (always) -------------------------------------------------------
CMD_PID=

# True while process $1 exists and is not a zombie.
alive() {
    [ -n "$1" ] && [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

# Prints the pid from pid file $1 if that process is alive and its command
# line mentions $2 (guards against a recycled pid).
live_pid() {
    local pid
    pid=$(cat "$1" 2>/dev/null) && alive "$pid" || return 1
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- "$2" || return 1
    echo "$pid"
}

# Sends SIGTERM to the daemon, waits up to $3 seconds, then SIGKILLs it.
stop_daemon() {
    local pid i
    pid=$(live_pid "$1" "$2") || return 0
    as_root kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < $3 * 10; i++)); do
        alive "$pid" || return 0
        sleep 0.1
    done
    echo "slurm harness: $2 did not stop on SIGTERM, killing it" >&2
    as_root kill -KILL "$pid" 2>/dev/null
}

# Processes whose environment carries our marker: slurmstepd and the job
# processes below it once slurmd is gone, or daemons that lost their pid file.
marked_pids() {
    local env pid
    for env in $(as_root grep -lsxzF "$MARK" /proc/[0-9]*/environ); do
        pid=${env#/proc/}
        pid=${pid%/environ}
        [ "$pid" = "$$" ] || [ "$pid" = "${BASHPID:-}" ] || echo "$pid"
    done
}

stop_cluster() {
    local jobs i pids deadline start=$SECONDS
    trap '' INT TERM
    # The watchdog is only needed while this script is alive.
    if pids=$(live_pid "$DIR/watchdog.pid" "${0##*/}"); then
        kill -TERM "$pids" 2>/dev/null
        for ((i = 0; i < 30; i++)); do
            alive "$pids" || break
            sleep 0.1
        done
    fi
    # COMMAND (only still running when we were interrupted).
    if alive "$CMD_PID"; then
        kill -TERM -- "-$CMD_PID" 2>/dev/null || kill -TERM "$CMD_PID" 2>/dev/null
    fi
    # Cancel whatever is still queued or running and give it KillWait to go.
    if live_pid "$DIR/slurmctld.pid" slurmctld >/dev/null; then
        jobs=$(timeout 10 squeue -h -o %A 2>/dev/null | sort -u)
        if [ -n "$jobs" ]; then
            # shellcheck disable=SC2086
            as_root timeout 10 scancel $jobs 2>/dev/null
            deadline=$((SECONDS + 15)) # KillWait plus some slack
            while [ $SECONDS -lt $deadline ] &&
                [ -n "$(timeout 5 squeue -h -o %A 2>/dev/null)" ]; do
                sleep 0.2
            done
        fi
    fi
    stop_daemon "$DIR/slurmd.pid" slurmd 10
    stop_daemon "$DIR/slurmctld.pid" slurmctld 10
    stop_daemon "$DIR/munged.pid" munged 10
    # Anything still carrying the marker (a job slurmd could not finish).
    pids=$(marked_pids)
    if [ -n "$pids" ]; then
        echo "slurm harness: killing leftover processes" $pids >&2
        # shellcheck disable=SC2086
        as_root kill -KILL $pids 2>/dev/null
    fi
    [ -z "$OWN_SOCK_DIR" ] || as_root rm -rf "$OWN_SOCK_DIR"
    # Hand the daemons' files back when they ran through sudo.
    [ ${#AS_ROOT[@]} -eq 0 ] || as_root chown -R "$(id -u):$(id -g)" "$DIR" 2>/dev/null
    echo "slurm harness: cluster stopped in $((SECONDS - start)) s" >&2
    return 0
}

on_exit() {
    local status=$?
    stop_cluster
    exit "$status"
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Prints the tail of the daemon logs after a failed start, then skips.
start_failed() {
    local log
    echo "SKIP: $* (daemon logs follow)"
    for log in "$DIR/munged.out" "$DIR/slurmctld.out" "$DIR/slurmd.out"; do
        [ -f "$log" ] || continue
        echo "--- $log"
        tail -n 15 "$log"
    done
    exit 77
}

# --- configuration -----------------------------------------------------------
# Two free TCP ports in the dynamic-ish range; a port grabbed by someone else
# between this check and the daemon's bind just shows up as a start failure.
free_port() {
    local port i
    for ((i = 0; i < 100; i++)); do
        port=$((20000 + RANDOM % 40000))
        [ "$port" != "${1:-}" ] || continue
        [ -z "$(ss -Htan "( sport = :$port )" 2>/dev/null)" ] && echo "$port" && return 0
    done
    return 1
}
CTLD_PORT=$(free_port) || skip "no free TCP port found"
SLURMD_PORT=$(free_port "$CTLD_PORT") || skip "no free TCP port found"

# KORVA_SLURM_CPUS claims more CPUs than the machine has (slurmd takes the
# configured number: SlurmdParameters=config_overrides), for a test that runs
# many short tasks side by side.
CPUS=${KORVA_SLURM_CPUS:-$(nproc)}
# Claim a quarter of the real memory (at most 4 GiB) so slurmd never finds
# less than configured and drains the node.
MEM_MB=$(awk '/^MemTotal:/ { m = int($2 / 1024 / 4); print (m > 4096 ? 4096 : m) }' /proc/meminfo)

cat >"$SLURM_CONF" <<EOF
# Single-node test cluster, generated by $0
ClusterName=korvatest
SlurmctldHost=$NODE(127.0.0.1)
SlurmctldPort=$CTLD_PORT
SlurmdPort=$SLURMD_PORT
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$MUNGE_SOCKET

StateSaveLocation=$DIR/state
SlurmdSpoolDir=$SOCK_DIR/spool
SlurmctldPidFile=$DIR/slurmctld.pid
SlurmdPidFile=$DIR/slurmd.pid
SlurmctldLogFile=$DIR/slurmctld.log
SlurmdLogFile=$DIR/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info

# No cgroups: plain process tracking, no task binding.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
# The default /bin/mail is rarely installed.
MailProg=/bin/true
SwitchType=switch/none
SlurmdParameters=config_overrides

# One core per task, so array tasks run side by side.
SchedulerType=sched/backfill
${KORVA_SLURM_SCHEDULER_PARAMETERS:+SchedulerParameters=$KORVA_SLURM_SCHEDULER_PARAMETERS}
SelectType=select/cons_tres
SelectTypeParameters=CR_Core

ReturnToService=2
KillWait=5
MinJobAge=30
InactiveLimit=0
SlurmctldTimeout=30
SlurmdTimeout=30

NodeName=$NODE NodeAddr=127.0.0.1 NodeHostname=$NODE CPUs=$CPUS RealMemory=$MEM_MB State=UNKNOWN
PartitionName=debug Nodes=$NODE Default=YES MaxTime=INFINITE State=UP
EOF

# munged insists on a private key owned by its own user.
head -c 1024 /dev/urandom >"$DIR/munge.key"
chmod 600 "$DIR/munge.key"
[ ${#AS_ROOT[@]} -eq 0 ] || as_root chown 0:0 "$DIR/munge.key"

# --- start -------------------------------------------------------------------
START=$SECONDS

# Starts a daemon in the foreground of a background job, in its own session
# (a Ctrl-C on the terminal reaches only us, and we stop it in order), with
# stdio on a file so nothing holds the caller's pipes open.  $! stays the
# daemon (or the sudo in front of it) for as long as it runs.
start_daemon() {
    local name=$1
    shift
    (exec "${AS_ROOT[@]}" setsid env "$MARK" "$@" </dev/null >>"$DIR/$name.out" 2>&1) &
    disown $! # no "Killed" job reports from bash
}

# Watchdog: if this script dies without running its EXIT trap (SIGKILL, e.g.
# a test timeout), stop the cluster anyway.  Detached (double fork) so a kill
# of our process tree does not take it along.
HARNESS_PID=$$
(
    (
        trap - EXIT
        trap '' INT
        trap 'kill "$nap" 2>/dev/null; exit 0' TERM
        nap=
        while alive "$HARNESS_PID"; do
            sleep 1 &
            nap=$!
            wait "$nap"
        done
        stop_cluster
    ) </dev/null >>"$DIR/watchdog.log" 2>&1 &
    echo $! >"$DIR/watchdog.pid"
)

# --force: a mktemp WORK dir (mode 0700) makes munged refuse the socket path.
start_daemon munged "$MUNGED" --foreground --force \
    --key-file="$DIR/munge.key" --socket="$MUNGE_SOCKET" \
    --pid-file="$DIR/munged.pid" --seed-file="$DIR/munged.seed"
MUNGED_JOB=$!
deadline=$((SECONDS + 10))
until [ -S "$MUNGE_SOCKET" ] && live_pid "$DIR/munged.pid" munged >/dev/null; do
    alive "$MUNGED_JOB" || start_failed "munged exited"
    [ $SECONDS -lt $deadline ] || start_failed "munged did not come up within 10 s"
    sleep 0.1
done

start_daemon slurmctld "$SLURMCTLD" -D -i -f "$SLURM_CONF"
CTLD_JOB=$!
start_daemon slurmd "$SLURMD" -D -N "$NODE" -f "$SLURM_CONF"
SLURMD_JOB=$!

# Ready once the node reports idle.  Bounded by wall-clock time: a client
# call can itself block for a while when the controller is not answering.
deadline=$((SECONDS + 30))
state=
until [ "$state" = idle ]; do
    alive "$CTLD_JOB" || start_failed "slurmctld exited"
    alive "$SLURMD_JOB" || start_failed "slurmd exited"
    [ $SECONDS -lt $deadline ] ||
        start_failed "node $NODE not idle within 30 s (state '${state:-unknown}')"
    sleep 0.2
    state=$(timeout 5 sinfo -h -N -n "$NODE" -o %t 2>/dev/null)
done
echo "slurm harness: cluster up in $((SECONDS - START)) s (ports $CTLD_PORT/$SLURMD_PORT, conf $SLURM_CONF)" >&2

# --- run COMMAND -----------------------------------------------------------------
# In the background (own process group via job control) so a SIGTERM/SIGINT
# to us is handled at once instead of after COMMAND finishes.
set -m
env "$MARK" "$@" <&0 &
CMD_PID=$!
set +m
wait "$CMD_PID"
status=$?
CMD_PID=
exit "$status"
