#!/bin/sh
# Installs the packages the build needs on Debian (as root, or through sudo).
set -e
PKGS="cmake ninja-build g++ zlib1g-dev libpng-dev libjpeg-dev libgif-dev libsdl2-dev acme googletest libgtest-dev libbenchmark-dev clang-14 libclang-rt-14-dev python3 sox cc1541 cc65"
missing=""
for p in $PKGS; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
