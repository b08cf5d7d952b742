#!/bin/bash
# Builds the fuzz targets (clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each one, starting
# from its seed corpus in fuzz/corpus/, for a time or a number of runs.
#   fuzz/run.sh [SECONDS] [TARGET]...      each target for SECONDS (default 10)
#   fuzz/run.sh --runs N [TARGET]...       each target for N executions
# Any finding (a crash, a sanitizer report, a failed check, a hang, memory
# exhausted) fails the run; the input is kept in build-fuzz/findings/, and
# `build-fuzz/bin/TARGET FILE` replays it. Inputs that found new paths gather
# in build-fuzz/corpus/ (not the repository's seeds).
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

limit=(-max_total_time="${FUZZ_SECONDS:-10}")
if [[ ${1:-} == --runs ]]; then
  limit=(-runs="${2:?--runs needs a count}")
  shift 2
elif [[ ${1:-} =~ ^[0-9]+$ ]]; then
  limit=(-max_total_time="$1")
  shift
fi
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(fuzz_integer fuzz_profile fuzz_line_split fuzz_scale_frame fuzz_port_map
  fuzz_bridge_rules fuzz_grams_text fuzz_scale_side fuzz_protocol_enq_stx5 fuzz_protocol_w_poll
  fuzz_protocol_w_cr_status fuzz_protocol_s_si fuzz_protocol_stream fuzz_protocol_enq_ack_dc1)

ensure_packages build fuzz
build="$repo_root/build-fuzz"
mapfile -t launcher < <(compiler_launcher)
cmake -S "$repo_root" -B "$build" -DZ38_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

mkdir -p "$build/findings" "$build/logs"
# A figure from libFuzzer's closing statistics (-print_final_stats).
final_stat() { awk -v key="stat::$1:" '$1 == key { print $2 }' "$2"; }
passed=0 failed=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus"
  # -timeout: an input that takes over 10 s is a hang; -rss_limit_mb: 2 GB.
  if "$build/bin/$target" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/findings/$target-" "$corpus" "$repo_root/fuzz/corpus/$target" > "$log" 2>&1; then
    passed=$((passed + 1))
    verdict="ok"
  else
    failed=$((failed + 1))
    verdict="FINDING"
    grep -E -A40 'check failed|ERROR:|runtime error' "$log" | head -60 >&2 || tail -40 "$log" >&2
  fi
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n1)
  printf '%-18s %-7s %12s runs %9s exec/s  %s  corpus %s\n' "$target" "$verdict" \
    "$(final_stat number_of_executed_units "$log")" "$(final_stat average_exec_per_sec "$log")" "${coverage:-cov: ?}" \
    "$(find "$corpus" -type f | wc -l)"
done
echo "fuzz: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
