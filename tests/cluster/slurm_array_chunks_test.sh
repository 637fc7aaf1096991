#!/usr/bin/env bash
# A plan of more items than a Slurm left at its defaults takes in one array
# (task ids stop at MaxArraySize - 1 = 1000), on a single-node cluster started
# for the test: the Submit lines that plan prints, run as printed, run every
# item exactly once; the retry list of a few items on both sides of 1000,
# resubmitted as the documentation says, encodes just those.
#
# To keep it quick, every item starts with a result of this plan that says it
# was skipped, so a task only says which item it is.
#
#   tests/cluster/slurm_array_chunks_test.sh CLI WORK_DIR
#
# Exit status 0 on success, 77 when no cluster can be started here, 1 on failure.

set -u
here=$(cd "$(dirname "$0")" && pwd)
items=1250
# Many short tasks side by side, each started as soon as a slot is free
# (Slurm otherwise waits a few seconds between scheduling passes).
export KORVA_SLURM_CPUS=16
export KORVA_SLURM_SCHEDULER_PARAMETERS=batch_sched_delay=0,sched_min_interval=0,default_queue_depth=1000

if [ "${1:-}" = --inside ]; then
    cli=$2
    work=$3
    fail() {
        echo "FAIL: $*"
        exit 1
    }
    ffmpeg=$(dirname "$cli")/ffmpeg
    mkdir -p "$work/in"
    "$ffmpeg" -v error -y -f lavfi -i "testsrc=size=32x32:rate=10:duration=0.3" -c:v libx264 -preset ultrafast \
        "$work/clip.mp4" || fail "could not make the clip"
    for i in $(seq -w 0 $((items - 1))); do
        ln "$work/clip.mp4" "$work/in/v$i.mp4" || fail "could not link v$i.mp4"
    done
    "$cli" plan --out "$work/plan.jsonl" --set encoder=libx264 --set preset=ultrafast --dest "$work/out" \
        --add-folder "$work/in" >"$work/plan.txt" || fail "plan: $(cat "$work/plan.txt")"
    grep '^Submit: sbatch ' "$work/plan.txt" | sed 's/^Submit: sbatch //' >"$work/submit.txt"
    [ "$(wc -l <"$work/submit.txt")" = 2 ] || fail "not two submissions: $(cat "$work/plan.txt")"

    python3 - "$work" <<'PY' || fail "could not write the results"
import json, os, sys
work = sys.argv[1]
os.makedirs(os.path.join(work, "plan.results"))
for line in open(os.path.join(work, "plan.jsonl")):
    item = json.loads(line)
    result = {"plan_id": item["plan_id"], "index": item["index"], "plan_source": item["source"],
              "source": item["source"], "output": item["output"], "outcome": "skipped"}
    with open(os.path.join(work, "plan.results", "%d.json" % item["index"]), "w") as out:
        json.dump(result, out)
PY

    # The Submit lines as printed; each task's output goes to a log of its own.
    : >"$work/jobs.txt"
    while IFS= read -r args; do
        # Appended to, so that a task run twice shows twice.
        job=$(eval "sbatch --parsable --cpus-per-task=1 --open-mode=append --output='$work/task-%A_%a.log' $args") ||
            fail "sbatch refused: $args"
        offset=$(printf '%s\n' "$args" | sed -n "s/.* --offset \([0-9]*\)'\$/\1/p")
        echo "$job ${offset:-0}" >>"$work/jobs.txt"
    done <"$work/submit.txt"
    deadline=$((SECONDS + 420))
    while [ -n "$(squeue -h 2>/dev/null)" ] && [ $SECONDS -lt $deadline ]; do
        sleep 0.5
    done
    [ -z "$(squeue -h 2>/dev/null)" ] || fail "the arrays did not end"
    python3 - "$work" "$items" <<'PY' || fail "the items did not run exactly once each"
import glob, os, re, sys
work, items = sys.argv[1], int(sys.argv[2])
offsets = dict(line.split() for line in open(os.path.join(work, "jobs.txt")))
ran = []
for log in glob.glob(os.path.join(work, "task-*.log")):
    job, task = re.match(r"task-(\d+)_(\d+)\.log$", os.path.basename(log)).groups()
    text = open(log).read()
    said = re.fullmatch(r"Item (\d+) is already skipped: [^\n]*\n", text)
    assert said, (log, text)
    assert int(said.group(1)) == int(offsets[job]) + int(task), (log, text)
    ran.append(int(said.group(1)))
assert sorted(ran) == list(range(items)), (len(ran), sorted(set(range(items)) - set(ran)))
PY

    # Items on both sides of the first thousand to run again, as the merge lists them.
    rm "$work"/plan.results/{7,999,1000,1249}.json
    "$cli" merge "$work/plan.jsonl" --retry-list >"$work/retry.txt"
    [ "$(cat "$work/retry.txt")" = "7,999
0,249 --offset 1000" ] || fail "retry list: $(cat "$work/retry.txt")"
    # The batch script and the loop of docs/cluster.md; $offset is "--offset N" or nothing.
    cat >"$work/encode.sbatch" <<SCRIPT
#!/bin/sh
#SBATCH --cpus-per-task=1
#SBATCH --output=$work/retry-%A_%a.log
exec '$cli' run-item '$work/plan.jsonl' "\$@"
SCRIPT
    while read -r tasks offset; do
        # shellcheck disable=SC2086
        sbatch --wait --array="$tasks" "$work/encode.sbatch" $offset >/dev/null ||
            fail "the retried tasks failed: $(cat "$work"/retry-*.log)"
    done <"$work/retry.txt"
    "$cli" merge "$work/plan.jsonl" >"$work/merge.txt" || fail "merge exited $?: $(tail "$work/merge.txt")"
    [ "$(ls "$work/out")" = "v0007.mp4
v0999.mp4
v1000.mp4
v1249.mp4" ] || fail "outputs: $(ls "$work/out")"
    echo "slurm array chunks ok"
    exit 0
fi

[ $# = 2 ] || {
    echo "usage: $0 CLI WORK_DIR" >&2
    exit 2
}
cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
rm -rf "$2" && mkdir -p "$2" && work=$(cd "$2" && pwd -P) || exit 1
"$here/slurm_single_node.sh" "$work/cluster" -- "$0" --inside "$cli" "$work"
