#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on every library) and runs each of them for
# SECONDS seconds, side by side (one per core at most), after replaying the
# inputs of earlier findings kept in fuzz/regressions/<target>/. Prints the
# executions, the coverage (cov: code edges, ft: features) and the findings
# of every target; exits 1 when any target found something.
#
#   fuzz/run.sh [SECONDS]          30 seconds per target by default
#   TOVRIN_FUZZ_TARGETS="updater_fuzz screen_fuzz" fuzz/run.sh 600
#
# Every run starts from the minimised corpus kept in fuzz/corpus/<target>/
# (read only: libFuzzer writes what it finds to the first corpus directory
# alone) and from the seeds make_corpus.py writes. What a run adds is kept in
# build-fuzz/corpus/<target> and reused by the next run; findings land in
# build-fuzz/findings/<target>/. To fold a long run back into fuzz/corpus,
# for each target T, into a fresh directory NEW that then replaces
# fuzz/corpus/T:
#   build-fuzz/fuzz/T -merge=1 NEW fuzz/corpus/T build-fuzz/corpus/T
# adding -use_counters=0 (edges only) where that is needed to keep the kept
# corpus to a few hundred small files.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
# Absolute: the targets make a scratch directory their current directory.
build="$(realpath -m "${TOVRIN_FUZZ_BUILD:-build-fuzz}")"
read -r -a targets <<<"${TOVRIN_FUZZ_TARGETS:-config_reader_fuzz updater_fuzz text_to_int_fuzz \
text_reader_fuzz board_import_fuzz key_input_fuzz screen_fuzz}"

# A fuzzer needs clang and its run-time libraries; install them when a tiny
# fuzzer does not link.
can_link_fuzzer() {
  local probe
  probe="$(mktemp -d)"
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cc"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cc" -o "$probe/probe" \
    >/dev/null 2>&1
  local linked=$?
  rm -rf "$probe"
  return $linked
}
if ! command -v clang++ >/dev/null 2>&1 || ! can_link_fuzzer; then
  tests/install-packages.sh clang libclang-rt-14-dev
  can_link_fuzzer || { echo "fuzz: clang cannot link a fuzzer" >&2; exit 1; }
fi

sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
sanitize+=" -fno-omit-frame-pointer -g -O1"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DTOVRIN_FUZZ=ON -DTOVRIN_TESTS=OFF -DTOVRIN_WERROR=OFF \
  -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  >/dev/null
jobs=$(nproc)
cmake --build "$build" --target "${targets[@]}" -j"$jobs" >/dev/null

rm -rf "$build/seeds"
python3 fuzz/make_corpus.py demo "$build/seeds"

# Longer inputs where the code works in blocks (the reader's 4096-byte
# buffer, the rebuild's 512-byte copy buffer); shorter operation lists for
# the screen, where each operation is checked against every cell.
max_len() {
  case "$1" in
    text_reader_fuzz) echo 16384 ;;
    updater_fuzz | board_import_fuzz) echo 8192 ;;
    screen_fuzz) echo 1024 ;;
    *) echo 4096 ;;
  esac
}

# The targets' scratch directories, in memory where possible; a crashing
# target leaves its own behind, so they all go when the run ends.
shm=/dev/shm
[ -w "$shm" ] || shm="$build"
TOVRIN_FUZZ_SCRATCH="$(mktemp -d "$shm/tovrin-fuzz-run.XXXXXX")"
export TOVRIN_FUZZ_SCRATCH
trap 'rm -rf "$TOVRIN_FUZZ_SCRATCH"' EXIT

# One target: its kept regressions, then SECONDS of fuzzing. Writes its
# row of the report to $build/findings/<target>.row and ends with 1 when it
# found something.
fuzz_target() {
  local target=$1
  local binary="$build/fuzz/$target" corpus="$build/corpus/$target"
  local findings="$build/findings/$target" log="$build/findings/$target.log"
  local row="$build/findings/$target.row"
  mkdir -p "$corpus" "$findings"

  if compgen -G "fuzz/regressions/$target/*" >/dev/null; then
    if ! "$binary" -runs=0 "$PWD"/fuzz/regressions/"$target"/* >"$log" 2>&1; then
      echo "fuzz: $target fails on a kept regression input; see $log" >&2
      printf '%-20s %14s %7s %7s %9s\n' "$target" "-" "-" "-" "regressed" >"$row"
      return 1
    fi
  fi

  local kept=() before status=0 runs cov found cov_edges features
  [ -d "fuzz/corpus/$target" ] && kept=("$PWD/fuzz/corpus/$target")
  before=$(find "$findings" -type f | wc -l)
  "$binary" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=25 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "${kept[@]}" "$build/seeds/$target" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(sed -n 's/^#[0-9]*.*DONE *cov: *\([0-9]*\) *ft: *\([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
  found=$(( $(find "$findings" -type f | wc -l) - before ))
  if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then found=1; fi  # ended without an artifact
  read -r cov_edges features <<<"${cov:-? ?}"
  printf '%-20s %14s %7s %7s %9s\n' "$target" "${runs:-?}" "$cov_edges" "$features" "$found" \
    >"$row"
  if [ "$found" -ne 0 ]; then
    echo "fuzz: $target found something; see $log and $findings/" >&2
    return 1
  fi
}

# The targets run side by side, as many at once as there are cores; each
# libFuzzer run is one process on one core.
mkdir -p "$build/findings"
rm -f "$build"/findings/*.row
failed=0
pids=()
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  fuzz_target "$target" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
report=()
for target in "${targets[@]}"; do
  report+=("$(cat "$build/findings/$target.row" 2>/dev/null ||
    printf '%-20s %14s %7s %7s %9s' "$target" "?" "?" "?" "no report")")
done

printf '%-20s %14s %7s %7s %9s\n' "target" "executions" "cov" "ft" "findings"
printf '%s\n' "${report[@]}"
exit "$failed"
