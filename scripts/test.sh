#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, then the same suite
# under address and undefined-behaviour sanitizers, then a bounded fuzz run.
# The mail tests run against real Postfix and Dovecot on 127.0.0.1, started
# here and stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${PP_JOBS:-$(nproc)}

scripts/install-deps.sh test

if [ -x scripts/mailservers/start.sh ]; then
  scripts/mailservers/start.sh
  trap 'scripts/mailservers/stop.sh || true' EXIT
  # shellcheck disable=SC1091
  source "${PP_MAIL_STATE_DIR:-$root/build-mail}/env.sh"
fi

# Qt and the tests write only into folders of their own.
export XDG_RUNTIME_DIR="$root/build-tmp/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

status=0
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DPP_WERROR=ON -DPP_BUILD_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure || status=1
}

echo "== normal build"
run_suite build -DPP_BUILD_BENCH=ON
echo "== sanitizer build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
run_suite build-asan -DPP_SANITIZE=ON -DPP_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing"
  scripts/fuzz.sh || status=1
fi

if [ $status -eq 0 ]; then echo "All test suites passed"; else echo "Some tests FAILED"; fi
exit $status
