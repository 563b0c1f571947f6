#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a
# bounded time (FUZZ_SECONDS, default 60, per target), seeded from the
# corpus in the repo: the MIME decoder (also the mails Python's email package
# composes), the SMTP, POP3 and IMAP reply handling, the game-file reader, the
# settings-file parser and what a mail receipt makes of a mail. Exits
# non-zero on a crash, a leak, a hang (per-input timeout) or a memory
# blow-up; a failing input
# belongs, named, in <layer>/fuzz/regressions/<kind>/ (net, files for the
# game files, platform for the settings) where the normal suite replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=build-fuzz
seconds=${FUZZ_SECONDS:-60}

cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPP_FUZZ=ON -DPP_BUILD_GUI=OFF -DPP_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target mime_fuzz pop3_fuzz smtp_fuzz imap_fuzz game_fuzz settings_fuzz receive_fuzz net_mime_mails -j 4

status=0
# run NAME MAX_LEN SEED_DIR...: the fuzzer adds what it finds to the first
# folder, kept in the build tree, never in the sources.
run() {
  local name=$1 maxlen=$2; shift 2
  local work="$dir/$name-corpus" artifacts="$dir/$name-artifacts"
  mkdir -p "$work" "$artifacts"
  local exe
  exe=$(find "$dir" -name "${name}_fuzz" -type f -perm -u+x | head -n 1)
  local rc=0
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$exe" "$work" "$@" \
      -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$root/$artifacts/" -print_final_stats=1 || rc=$?
  if [ $rc -ne 0 ]; then
    echo "fuzzing $name failed (exit $rc); inputs in $artifacts" >&2
    status=1
  fi
}

mkdir -p "$dir/mime-corpus"
cp -n net/tests/mime/*.eml "$dir/mime-corpus"/ 2>/dev/null || true
run mime 65536 "$dir/net/tests/mime-mails"
for kind in pop3 smtp imap; do
  run "$kind" 16384 "net/fuzz/corpus/$kind" $(test -d "net/fuzz/regressions/$kind" && echo "net/fuzz/regressions/$kind")
done
run game 65536 files/fuzz/corpus/game files/fuzz/regressions/game
run settings 16384 platform/fuzz/corpus/settings platform/fuzz/regressions/settings
run receive 65536 net/tests/mime "$dir/net/tests/mime-mails"
exit $status
