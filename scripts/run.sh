#!/bin/sh
# Sets up, builds and starts telk; every argument is passed on to it.
set -e
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELK_TESTS=OFF >/dev/null
cmake --build build --target telk
exec ./build/telk "$@"
