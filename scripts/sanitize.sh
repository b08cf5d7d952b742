#!/bin/bash
# The sanitizer pass: everything, tests included, built with AddressSanitizer
# (leaks included) and UndefinedBehaviorSanitizer into build-asan/, then every
# test run through CTest. No finding is allowed: a report from any process,
# a test program or a program it starts (whose exit status a test may not
# look at), fails the pass. ASan's reports land in
# build-asan/sanitizer-reports/, UBSan's in the tests' output; all are
# printed at the end.
#   scripts/sanitize.sh [CTEST_ARG]...     e.g. scripts/sanitize.sh -R platform
set -euo pipefail
source "$(dirname "$0")/common.sh"
ensure_packages run build test

build="$repo_root/build-asan"
mapfile -t launcher < <(compiler_launcher)
cmake -S "$repo_root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZ38_SANITIZE=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
chmod 1777 "$reports"  # the cases that run as nobody report here too
# halt_on_error: the first finding ends the process (the build also makes
# every UBSan check fatal). The leak suppressions are for third-party code
# only, each with its evidence in the file; they name functions inside the
# libraries, which only the full unwinder sees (Debian's libraries have no
# frame pointers, where the fast one stops), 12 frames deep.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=12:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
export LSAN_OPTIONS="suppressions=$repo_root/scripts/lsan.supp:print_suppressions=0"

status=0
ctest --test-dir "$build" --output-on-failure "$@" || status=$?

# UBSan, as a plug-in of ASan, writes its reports to the process's standard
# error whatever log_path says, so they are looked for in the full output of
# every test, which CTest keeps (a program started by a test reports there
# unless the test catches its standard error itself).
test_log="$build/Testing/Temporary/LastTest.log"
if grep -q 'runtime error: ' "$test_log" 2>/dev/null; then
  echo "sanitizer pass: UndefinedBehaviorSanitizer reports in $test_log:" >&2
  grep -n -A8 'runtime error: ' "$test_log" >&2
  status=1
fi

shopt -s nullglob
found=("$reports"/*)
if [[ ${#found[@]} -gt 0 ]]; then
  echo "sanitizer pass: ${#found[@]} report(s):" >&2
  for report in "${found[@]}"; do
    echo "==== $report" >&2
    cat "$report" >&2
  done
  status=1
fi
[[ $status -eq 0 ]] && echo "sanitizer pass: no finding"
exit "$status"
