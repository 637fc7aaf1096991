#!/usr/bin/env bash
# A plan run as a Slurm job array on a single-node cluster started for the
# test: the merged history, statistics and outputs equal a local run's; a task
# that gets SIGTERM mid-encode (as at a time limit) leaves no partial output
# and no result, the merge lists it, and resubmitting just that index
# completes the set.
#
#   tests/cluster/slurm_plan_test.sh CLI WORK_DIR
#
# Exit status 0 on success, 77 when no cluster can be started here, 1 on failure.

set -u
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
    cli=$2
    work=$3
    fail() {
        echo "FAIL: $*"
        for log in "$work"/task-*.log; do [ -f "$log" ] && { echo "--- $log"; cat "$log"; }; done
        exit 1
    }
    ffmpeg=$(dirname "$cli")/ffmpeg
    mkdir -p "$work/in"
    clip() { # NAME SECONDS SIZE
        "$ffmpeg" -v error -y -f lavfi -i "testsrc=size=$3:rate=25:duration=$2" -f lavfi -i "sine=duration=$2" \
            -c:v libx264 -preset ultrafast -c:a aac -shortest "$work/in/$1" || fail "could not make $1"
    }
    clip a.mp4 0.5 96x64
    clip b.mp4 0.5 96x64
    clip c.mp4 8 320x240 # long enough to be stopped mid-encode
    opts=(--set encoder=libx264 --set preset=slower --add-folder "$work/in")

    "$cli" plan --out "$work/plan.jsonl" "${opts[@]}" --dest "$work/out" >"$work/plan.txt" ||
        fail "plan: $(cat "$work/plan.txt")"
    [ "$(wc -l <"$work/plan.jsonl")" = 3 ] || fail "the plan does not hold 3 items"
    run_item="exec '$cli' run-item '$work/plan.jsonl'"

    # The whole array; task 2 (c.mp4) is stopped once it encodes.
    job=$(sbatch --parsable --array=0-2 --cpus-per-task=1 --output="$work/task-%a.log" --wrap "$run_item") ||
        fail "sbatch refused the array"
    for _ in $(seq 600); do
        grep -qs "🎬 Now encoding: c.mp4" "$work/task-2.log" && break
        sleep 0.1
    done
    grep -qs "🎬 Now encoding: c.mp4" "$work/task-2.log" || fail "task 2 never started encoding"
    # As at a time limit: the task and its ffmpeg get SIGTERM at once.
    scancel --full --signal=TERM "${job}_2" || fail "scancel failed"
    for _ in $(seq 600); do
        [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break
        sleep 0.1
    done
    [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] || fail "the array did not end"

    leftovers=$(find "$work/out" -name '*korva-partial*')
    [ -z "$leftovers" ] || fail "partial outputs left: $leftovers"
    [ ! -e "$work/plan.results/2.json" ] || fail "the stopped task wrote a result"
    "$cli" merge "$work/plan.jsonl" >"$work/merge1.txt"
    status=$?
    [ "$status" = 3 ] || fail "merge with a missing item exited $status"
    grep -qF "⚠️ No result for item 2: $work/in/c.mp4" "$work/merge1.txt" || fail "merge did not list item 2"
    retry=$("$cli" merge "$work/plan.jsonl" --retry-list)
    [ "$retry" = 2 ] || fail "retry list is '$retry'"

    # Just that index again.
    sbatch --wait --array="$retry" --output="$work/retry-%a.log" --wrap "$run_item" >/dev/null ||
        fail "the resubmitted task failed: $(cat "$work"/retry-*.log)"
    "$cli" merge "$work/plan.jsonl" --report "$work/merged.json" >/dev/null || fail "merge after the retry exited $?"

    # The same run on this machine alone.
    "$cli" "${opts[@]}" --dest "$work/local" --report "$work/local.json" >/dev/null || fail "local run exited $?"
    python3 - "$work" <<'EOF' || fail "the merged run differs from the local run"
import json, os, sys
work = sys.argv[1]
merged = json.load(open(os.path.join(work, "merged.json")))
local = json.load(open(os.path.join(work, "local.json")))
assert merged["history"] == local["history"], (merged["history"], local["history"])
for name in ("total_videos", "completed_videos", "original_size_total", "final_size_total", "skipped_files"):
    assert merged["counters"][name] == local["counters"][name], name
assert sorted(os.listdir(os.path.join(work, "out"))) == sorted(os.listdir(os.path.join(work, "local")))
EOF
    echo "slurm plan ok"
    exit 0
fi

[ $# = 2 ] || {
    echo "usage: $0 CLI WORK_DIR" >&2
    exit 2
}
cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
rm -rf "$2" && mkdir -p "$2" && work=$(cd "$2" && pwd -P) || exit 1
"$here/slurm_single_node.sh" "$work/cluster" -- "$0" --inside "$cli" "$work"
