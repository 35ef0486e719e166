#!/bin/sh
# Sets up, builds and starts telk; every argument is passed on to it. The
# program runs in the directory this is called from, so ./.telk and
# relative paths in the arguments mean what they say there.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
(
  cd "$root"
  ./scripts/setup.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELK_TESTS=OFF >/dev/null
  cmake --build build --target telk
)
exec "$root/build/telk" "$@"
