#!/usr/bin/env bash
# Builds Trevanta and runs every test: a release build, then all tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the threaded player and analysis
# tests under ThreadSanitizer. The user-interface tests (label "ui") start a private Xvfb
# display each, so they need no display of their own.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
status=0

configure_and_test()
{
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900
}

mkdir -p build
echo "== release build and tests"
configure_and_test build/release -DCMAKE_BUILD_TYPE=Release || status=1

echo "== all tests under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
configure_and_test build/asan -DCMAKE_BUILD_TYPE=Release -DTREVANTA_SANITIZE=ON \
    -DTREVANTA_BUILD_BENCH=OFF || status=1

echo "== player and analysis tests under ThreadSanitizer"
# (ThreadSanitizer's allocator ends the process on a refused allocation of hundreds of
# gigabytes, so the test that asks for one is left to the other builds.)
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
if cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREVANTA_TSAN=ON \
        -DTREVANTA_BUILD_BENCH=OFF > build/tsan.configure.log 2>&1; then
    { cmake --build build/tsan -j "$jobs" --target trevanta_engine_tests trevanta_realtime_tests \
        && ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 900 \
               -R '^(Player[A-Za-z]*|LoudnessMeter|AnalyseFile)\.' \
               -E '^AnalyseFile\.SetTooLongForTheMemoryIsAMessageNotACrash$'; } || status=1
else
    cat build/tsan.configure.log
    status=1
fi

exit $status
