#!/usr/bin/env bash
# Checks slurm_single_node.sh end to end: on a freshly started cluster a
# three-task array job runs (two tasks side by side when there are two or
# more CPUs), writes one output file per task, and "sbatch --wait" reports
# a failing task through its exit status.
#
#   tests/cluster/slurm_harness_selftest.sh [WORK_DIR]
#
# Exit status 0 on success, 77 when the harness skips, 1 on failure.
# Without WORK_DIR a temporary one is used and removed again unless the
# test fails.

set -u
here=$(cd "$(dirname "$0")" && pwd)

# --- inside the cluster (run by the harness) ------------------------------
if [ "${1:-}" = --inside ]; then
    work=$2
    fail() {
        echo "FAIL: $*"
        exit 1
    }

    sbatch --wait --array=0-2 --cpus-per-task=1 --output="$work/out-%a.txt" \
        --wrap 'echo task $SLURM_ARRAY_TASK_ID; date +%s >&2; sleep 2; date +%s >&2' \
        --error="$work/times-%a.txt" >/dev/null ||
        fail "sbatch --wait failed with status $?"
    for task in 0 1 2; do
        [ "$(cat "$work/out-$task.txt" 2>/dev/null)" = "task $task" ] ||
            fail "out-$task.txt: '$(cat "$work/out-$task.txt" 2>&1)'"
    done

    # Tasks 0 and 1 are placed first; with a core each they overlap.
    if [ "$(nproc)" -ge 2 ]; then
        read -r start0 end0 < <(paste -sd' ' "$work/times-0.txt")
        read -r start1 end1 < <(paste -sd' ' "$work/times-1.txt")
        [ "$start1" -lt "$end0" ] && [ "$start0" -lt "$end1" ] ||
            fail "array tasks did not run side by side ($start0-$end0, $start1-$end1)"
    fi

    # The highest task exit status comes back from sbatch --wait.
    sbatch --wait --array=0-1 --output=/dev/null \
        --wrap '[ $SLURM_ARRAY_TASK_ID = 1 ] && exit 3; exit 0' >/dev/null
    status=$?
    [ "$status" = 3 ] || fail "sbatch --wait gave $status for a task exiting 3"

    echo "array job ok"
    exit 0
fi

# --- outside: start the cluster around ourselves --------------------------
if [ $# -ge 1 ]; then
    work=$1
    own_work=
else
    work=$(mktemp -d /tmp/korva-slurm-selftest.XXXXXX) || exit 1
    own_work=$work
fi
mkdir -p "$work" && work=$(cd "$work" && pwd -P) || exit 1

"$here/slurm_single_node.sh" "$work" -- "$0" --inside "$work"
status=$?

# Nothing of the cluster may outlive the harness: no daemon, step or job
# process (they all carry the harness's marker), and no watchdog.
left=$(grep -lsxzF "KORVA_SLURM_HARNESS=$work/slurm" /proc/[0-9]*/environ)
watchdog=$(cat "$work/slurm/watchdog.pid" 2>/dev/null)
if [ -n "$watchdog" ] && [ -e "/proc/$watchdog" ] &&
    ! grep -qs '^State:[[:space:]]*Z' "/proc/$watchdog/status"; then
    left="$left /proc/$watchdog (watchdog)"
fi
if [ -n "$left" ]; then
    echo "FAIL: still running after the harness returned:" "$left"
    status=1
fi

if [ "$status" = 0 ] || [ "$status" = 77 ]; then
    [ -z "$own_work" ] || rm -rf "$own_work"
else
    echo "logs kept in $work/slurm"
fi
exit "$status"
