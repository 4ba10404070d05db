#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the program need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PKGS=(
  # build
  build-essential cmake ninja-build pkg-config clang
  # the format check of the sources (.clang-format)
  clang-format
  # libFuzzer and clang's sanitizer run-times, for the fuzzers (only recommended by clang)
  libclang-rt-dev
  libgtest-dev libgmock-dev
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev
  libsdl2-dev libfreetype-dev libfontconfig-dev libssl-dev
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin
  libgl-dev
  # the video panel's pictures straight to its X window, through shared memory
  libxcb1-dev libxcb-shm0-dev
  # run time: overlay font, fonts for every offered script (the Arabic one in its UI cut)
  fonts-liberation2 fonts-noto-core fonts-noto-ui-core fonts-noto-cjk fonts-dejavu-core
  # outside checks used by the tests
  ffmpeg mtools dosfstools libimage-exiftool-perl libxml2-utils util-linux locales
  # JPEG frames of other samplings for the export tests
  libjpeg-turbo-progs
  # the card volume mounted through FUSE (the test kernel has no vfat) for the raw-write tests
  fusefat
  chromium
  # the window under a virtual display: screenshots, real X input in tests, the window benchmark
  xvfb xauth imagemagick xdotool
  # the installed program: its desktop entry checked
  desktop-file-utils
  python3
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
