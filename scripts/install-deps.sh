#!/usr/bin/env bash
# Installs the Debian packages the project builds with; skips what is already present.
set -euo pipefail

packages=(cmake g++ make pkg-config rapidjson-dev nlohmann-json3-dev libkissfft-dev
          libxnnpack-dev libpthreadpool-dev libflatbuffers-dev flatbuffers-compiler
          python3 python3-numpy python3-flatbuffers)
for option in "$@"; do
    case "$option" in
    --tests) packages+=(googletest libgtest-dev libbenchmark-dev sox python3-matplotlib) ;;
    # The sanitizer and fuzzing builds: clang with its runtimes, and the symbolizer.
    --sanitize) packages+=(clang libclang-rt-14-dev llvm) ;;
    # Training data synthesis and the user tools.
    --train) packages+=(espeak-ng flite sox python3-matplotlib) ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}; run as root or install them with apt-get." >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
