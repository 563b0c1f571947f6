#!/usr/bin/env bash
# Builds the MIME decoder's libFuzzer target with clang in build-fuzz/ and
# runs it for a bounded time (FUZZ_SECONDS, default 60), seeded from the
# corpus in the repo and the mails Python's email package composes. Exits
# non-zero on a crash, a leak, a hang (per-input timeout) or a memory blow-up.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=build-fuzz
seconds=${FUZZ_SECONDS:-60}

cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPP_FUZZ=ON -DPP_BUILD_GUI=OFF -DPP_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target mime_fuzz net_mime_mails -j 4

# The fuzzer adds what it finds to the first folder: keep that in the build
# tree, never in the sources.
work="$dir/mime-fuzz-corpus"
artifacts="$dir/mime-fuzz-artifacts"
mkdir -p "$work" "$artifacts"
cp -n net/tests/mime/*.eml "$work"/ 2>/dev/null || true

exe=$(find "$dir" -name mime_fuzz -type f -perm -u+x | head -n 1)
status=0
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$exe" "$work" "$dir/net/mime-mails" \
    -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$root/$artifacts/" -print_final_stats=1 || status=$?
if [ $status -ne 0 ]; then
  echo "fuzzing the MIME decoder failed (exit $status); inputs in $artifacts" >&2
fi
exit $status
