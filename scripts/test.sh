#!/bin/sh
# Sets up, builds (with AddressSanitizer and UBSan) and runs every test; the
# benchmarks are built too so they keep compiling (run them from a Release build).
set -e
cd "$(dirname "$0")/.."
./scripts/setup.sh
JOBS=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELK_SANITIZE=ON -DTELK_BENCH=ON -DTELK_FUZZ_JOBS="$JOBS" >/dev/null
cmake --build build-test -j "$JOBS"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
# Leaks inside system libraries that are not ours to free (see the file).
export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
cd build-test
ctest --output-on-failure -j "$JOBS" --timeout 600
