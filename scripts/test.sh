#!/usr/bin/env bash
# Sets up the machine, builds everything with the sanitizers and runs every test: the C++ tests
# through CTest and the front end's tests through npm. Ends with one summary line.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh || exit 1
source scripts/build_env.sh

passed=0
failed=0
status=0

# The CMake build builds the front end it embeds.
cmake --preset ci >/dev/null || exit 1
cmake --build --preset ci || exit 1

# The front end's suites share no display or port with CTest's, so they run beside it; their
# output is shown once CTest is done.
shell_log=""
if [[ -f shell/package.json ]]; then
  shell_log=$(mktemp)
  (cd shell && npm test --silent) >"$shell_log" 2>&1 &
  shell_pid=$!
fi

ctest_log=$(mktemp)
ctest --preset ci 2>&1 | tee "$ctest_log"
[[ ${PIPESTATUS[0]} -eq 0 ]] || status=1
if summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$ctest_log"); then
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
fi
rm -f "$ctest_log"

if [[ -n "$shell_log" ]]; then
  wait "$shell_pid" || status=1
  cat "$shell_log"
  # Each front-end runner prints "shell-tests: N passed, M failed".
  while read -r p f; do
    passed=$((passed + p))
    failed=$((failed + f))
  done < <(sed -nE 's/^shell-tests: ([0-9]+) passed, ([0-9]+) failed$/\1 \2/p' "$shell_log")
  rm -f "$shell_log"
fi

[[ $failed -eq 0 ]] || status=1
echo "total: ${passed} passed, ${failed} failed"
exit $status
