#!/usr/bin/env bash
# What a careful user or an attacker does to a batch, on small inputs, in well under a minute:
# batches killed at random (SIGKILL, SIGTERM) and run again with -n until complete, files cut short
# while they are decoded, a FIFO and a folder among the inputs, a process limit and an address-space
# limit, endless standard input. Every run of the tool must end with an exit status of its own
# (0, 1, 2, 130, 143; 137 only where this script sent SIGKILL) and, for a batch, its summary line;
# never a signal of its own, and never a temporary file left behind once a run completes.
#   run.sh TOOL [PICTURE]   TOOL the tessellix executable; PICTURE a small HEIF grid
#                           (default: the repository's samples/sample_grid.heic)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=${1:?usage: run.sh TOOL [PICTURE]}
picture=${2:-$here/../../samples/sample_grid.heic}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessellix-reliability-XXXXXX")
chmod 755 "$scratch"
trap 'rm -rf "$scratch"' EXIT
failures=0
RANDOM=${RELIABILITY_SEED:-22}

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# check CASE STATUS ERRFILE [summary]: the status is one the tool gives, the batch said its summary.
check() {
    local what=$1 status=$2 err=$3 summary=${4:-}
    case $status in
        0 | 1 | 2 | 130 | 143) ;;
        *) fail "$what: exit status $status: $(head -c 300 "$err")" ;;
    esac
    if grep -q "terminate called\|Segmentation\|Aborted" "$err"; then
        fail "$what: $(head -c 300 "$err")"
    fi
    if [ -n "$summary" ] && ! grep -Eq '^[0-9]+ decoded(, [0-9]+ kept)?, [0-9]+ failed$' "$err"; then
        fail "$what: no summary line: $(head -c 300 "$err")"
    fi
}

temporaries() {
    find "$1" -name '.*.tmp-*' 2>/dev/null | wc -l
}

inputs=$scratch/inputs
mkdir -p "$inputs"
for i in $(seq 1 24); do
    cp "$picture" "$inputs/photo-$i.heic"
done
"$tool" decode --format png --output-dir "$scratch/expected" "$inputs"/photo-1.heic >/dev/null 2>&1 ||
    fail "the reference decode failed"
expected=$(md5sum <"$scratch/expected/photo-1.png" | cut -d' ' -f1)

echo "== batches killed at random, then completed with -n"
for round in 1 2 3 4; do
    out=$scratch/killed-$round
    signal=$([ $((RANDOM % 2)) = 0 ] && echo KILL || echo TERM)
    "$tool" decode --format png --jobs 4 --output-dir "$out" "$inputs"/*.heic 2>"$scratch/err" &
    pid=$!
    sleep "0.0$((RANDOM % 9 + 1))"
    kill -s "$signal" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    status=$?
    left=$(temporaries "$out")
    echo "round $round: SIG$signal, exit status $status, $(ls "$out" 2>/dev/null | grep -c png) of 24 written," \
        "$left temporaries left"
    if [ "$signal" = TERM ]; then
        check "SIGTERM round $round" "$status" "$scratch/err"
        [ "$(temporaries "$out")" = 0 ] || fail "SIGTERM round $round left temporaries"
    elif [ "$status" != 137 ] && [ "$status" != 0 ]; then
        fail "SIGKILL round $round: exit status $status"
    fi
    "$tool" decode -n --format png --jobs 4 --output-dir "$out" "$inputs"/*.heic 2>"$scratch/err"
    status=$?
    check "re-run -n after SIG$signal" "$status" "$scratch/err" summary
    [ "$status" = 0 ] || fail "re-run after SIG$signal: exit status $status: $(cat "$scratch/err")"
    if [ "$left" != 0 ] && ! grep -q "^tessellix: removed $left temporary file" "$scratch/err"; then
        fail "re-run after SIG$signal did not say it removed $left temporaries: $(cat "$scratch/err")"
    fi
    [ "$(temporaries "$out")" = 0 ] || fail "re-run after SIG$signal left $(temporaries "$out") temporaries"
    for png in "$out"/*.png; do
        [ "$(md5sum <"$png" | cut -d' ' -f1)" = "$expected" ] || fail "re-run after SIG$signal: $png differs"
    done
    [ "$(ls "$out" | wc -l)" = 24 ] || fail "re-run after SIG$signal: $(ls "$out" | wc -l) of 24 outputs"
done

echo "== files cut short while they are decoded"
for round in 1 2 3; do
    shrinking=$scratch/shrinking-$round
    mkdir -p "$shrinking"
    cp "$inputs"/*.heic "$shrinking/"
    "$tool" decode --format png --jobs 4 --output-dir "$scratch/shrunk-$round" "$shrinking"/*.heic \
        2>"$scratch/err" &
    pid=$!
    sleep "0.0$((RANDOM % 9))"
    for file in "$shrinking"/*.heic; do
        truncate -s $((RANDOM % 4000)) "$file"
    done
    wait "$pid"
    check "truncated round $round" $? "$scratch/err" summary
done

echo "== a FIFO and a folder among the inputs"
mkfifo "$scratch/piped.heic"
mkdir "$scratch/folder.heic"
(sleep 0.3; cat "$picture" >"$scratch/piped.heic") &
timeout -s KILL 30 "$tool" decode --format png --output-dir "$scratch/mixed" "$inputs/photo-1.heic" \
    "$scratch/piped.heic" "$scratch/folder.heic" 2>"$scratch/err"
status=$?
wait
check "FIFO and folder" "$status" "$scratch/err" summary
grep -q '^2 decoded, 1 failed$' "$scratch/err" || fail "FIFO and folder: $(cat "$scratch/err")"

echo "== a process limit and an address-space limit"
# The process limit binds no root process: the batch runs as nobody, in a folder it may write.
as_user=()
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
    as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
    chmod 755 "$inputs"
fi
limited=$scratch/limited
mkdir -m 777 "$limited"
# LeakSanitizer's check at exit needs a thread of its own, which the limit refuses.
leaks=()
if [ "${RELIABILITY_SANITIZED:-0}" = 1 ]; then
    leaks=(env "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0")
fi
for nproc in 1 2 4; do
    "${leaks[@]}" "${as_user[@]}" prlimit --nproc="$nproc" "$tool" decode --format png --output-dir "$limited/nproc-$nproc" \
        "$inputs"/photo-{1,2,3,4}.heic 2>"$scratch/err"
    check "prlimit --nproc=$nproc" $? "$scratch/err" summary
done
if [ "${RELIABILITY_SANITIZED:-0}" != 1 ]; then
    for megabytes in 200 300 500; do
        prlimit --as=$((megabytes * 1024 * 1024)) "$tool" decode --format png --output-dir "$limited/as-$megabytes" \
            "$inputs"/photo-{1,2,3,4}.heic 2>"$scratch/err"
        check "prlimit --as=${megabytes}M" $? "$scratch/err" summary
        [ "$(temporaries "$limited")" = 0 ] || fail "prlimit --as=${megabytes}M left temporaries"
    done
fi

echo "== endless standard input"
timeout -s KILL 20 sh -c "cat /dev/zero | '$tool' decode - '$scratch/zero.png'" 2>"$scratch/err"
status=$?
check "endless zeros" "$status" "$scratch/err"
grep -q "standard input: not a HEIF file" "$scratch/err" || fail "endless zeros: $(cat "$scratch/err")"
timeout -s KILL 20 sh -c "cat '$picture' /dev/zero | '$tool' decode --max-input-bytes 1000000 - '$scratch/zero.png'" \
    2>"$scratch/err"
status=$?
check "endless picture" "$status" "$scratch/err"
grep -q "goes on past the limit of 1000000 bytes" "$scratch/err" || fail "endless picture: $(cat "$scratch/err")"

if [ "$failures" != 0 ]; then
    echo "reliability: $failures failures" >&2
    exit 1
fi
echo "reliability: every case ended with its own status and line"
