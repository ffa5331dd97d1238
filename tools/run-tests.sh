#!/usr/bin/env bash
# Builds Trevanta and runs every test: a release build, then all tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the threaded player and analysis
# tests under ThreadSanitizer, then the fuzz targets (the set readers for a minute, each
# parser of outside text for 20 seconds). The
# user-interface tests (label "ui") start a private Xvfb display each, so they need no
# display of their own.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
status=0

configure_and_test()
{
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 | tee "$dir.ctest.log"
}

mkdir -p build
rm -f build/*.ctest.log
echo "== release build and tests"
configure_and_test build/release -DCMAKE_BUILD_TYPE=Release || status=1

echo "== all tests under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
configure_and_test build/asan -DCMAKE_BUILD_TYPE=Release -DTREVANTA_SANITIZE=ON \
    -DTREVANTA_BUILD_BENCH=OFF || status=1

echo "== threaded engine tests under ThreadSanitizer (player, meter, analysis, plan, export, readers, MP3 frames)"
# (ThreadSanitizer's allocator ends the process on a refused allocation of hundreds of
# gigabytes, so the test that asks for one is left to the other builds.)
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
if cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREVANTA_TSAN=ON \
        -DTREVANTA_BUILD_BENCH=OFF > build/tsan.configure.log 2>&1; then
    { cmake --build build/tsan -j "$jobs" --target trevanta_engine_tests trevanta_realtime_tests \
        && ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 900 \
               -R '^((Player[A-Za-z]*|LoudnessMeter|AnalyseFile|AnalysisCancel|PlanRide|ComputePlan|ExportLeveled|SetReader|Mp3FrameScan|Mp3FramesStream)\.|Mp3Reading\.(ReadersOnManyThreadsShareOneWalkOfTheFrames|LeveledExportOfAnMp3StaysUnderItsCeiling)$)' \
               -E '^AnalyseFile\.SetTooLongForTheMemoryIsAMessageNotACrash$' | tee build/tsan.ctest.log; } || status=1
else
    cat build/tsan.configure.log
    status=1
fi

echo "== fuzzing (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)"
fuzz_dir=build/fuzz
fuzz_build()
{
    CC=clang CXX=clang++ cmake -S . -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREVANTA_FUZZ=ON \
        -DTREVANTA_BUILD_TESTS=OFF -DTREVANTA_BUILD_BENCH=OFF > "$fuzz_dir.configure.log" 2>&1 \
        || { cat "$fuzz_dir.configure.log"; return 1; }
    cmake --build "$fuzz_dir" -j "$jobs"
}
# fuzz_run TARGET SECONDS MAX_LEN: seeds come from tests/fuzz/make-seeds.sh TARGET.
# Any crash, sanitizer report, leak, timeout or out-of-memory ends the run with an error.
fuzz_run()
{
    local target=$1 seconds=$2 max_len=$3
    local work="$fuzz_dir/runs/$target"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/findings"
    bash tests/fuzz/make-seeds.sh "$target" "$work/seeds" || return 1
    echo "-- $target for $seconds s"
    "$fuzz_dir/tests/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" "$work/seeds"
}
fuzz_passed=0
fuzz_failed=0
export ASAN_OPTIONS=detect_leaks=1
if fuzz_build; then
    # target, seconds, largest input
    while read -r target seconds max_len; do
        if fuzz_run "$target" "$seconds" "$max_len"; then
            fuzz_passed=$((fuzz_passed + 1))
        else
            fuzz_failed=$((fuzz_failed + 1)); status=1
        fi
    done <<'TARGETS'
fuzz_open_set 60 65536
fuzz_settings_file 20 16384
fuzz_window_state 20 256
fuzz_handover 20 65536
fuzz_update_feed 20 65536
TARGETS
else
    fuzz_failed=1; status=1
fi

# One closing line over every run: CTest's counts of each build plus the fuzz run.
passed=$fuzz_passed
failed=$fuzz_failed
for log in build/release.ctest.log build/asan.ctest.log build/tsan.ctest.log; do
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" 2>/dev/null | tail -n 1) || true
    if [ -z "$line" ]; then failed=$((failed + 1)); status=1; continue; fi
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<< "$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<< "$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
done
echo
echo "all: $passed passed, $failed failed"
exit $status
