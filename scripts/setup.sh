#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing.
set -euo pipefail
# clang and its libFuzzer runtime (Debian 12: clang 14) build the fuzz targets;
# libncurses-dev gives the terminfo lookup; python3 runs the layering and include-cycle checks;
# dpkg-dev and man-db build and check the Debian package; chromium (headless) and tidy
# check the HTML report as a browser draws it and as a validator reads it; zlib1g-dev
# compresses the HTML report's pictures.
pkgs=(cmake g++ make python3 dpkg-dev man-db libgtest-dev libgmock-dev libbenchmark-dev tmux mawk attr locales libncurses-dev
      clang libclang-rt-14-dev chromium tidy zlib1g-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
