#!/usr/bin/env bash
# Installs what cross-building and testing for one ARM target needs: the cross compilers,
# the target's libraries and qemu to run its binaries here; skips what is already present.
#   scripts/install-cross-deps.sh armhf|arm64
#
# XNNPACK and pthreadpool are not co-installable across architectures in Debian 12 (their
# packages are not Multi-Arch: same, so the ARM ones would replace the native ones). Their
# target packages are therefore unpacked, not installed, under /opt/flurn-cross/ARCH, where
# the toolchain file looks for them.
set -euo pipefail

arch="${1:-}"
case "$arch" in
    armhf | arm64) ;;
    *)
        echo "usage: $0 armhf | arm64" >&2
        exit 1
        ;;
esac
unpacked_root="/opt/flurn-cross/$arch"

packages=(crossbuild-essential-"$arch" qemu-user flatbuffers-compiler
          libkissfft-dev:"$arch" libflatbuffers-dev:"$arch" libgtest-dev:"$arch"
          libcpuinfo0:"$arch")
unpacked=(libxnnpack0 libxnnpack-dev libpthreadpool0 libpthreadpool-dev)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
stamp="$unpacked_root/.unpacked"
present_stamp=""
if [ -f "$stamp" ]; then
    present_stamp="$(cat "$stamp")"
fi
[ ${#missing[@]} -eq 0 ] && [ -n "$present_stamp" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing cross-build dependencies for $arch; run as root." >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
fi
apt-get update -qq
if [ ${#missing[@]} -ne 0 ]; then
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The unpacked packages must be the versions the archive offers now; a stamp records them.
versions=""
for p in "${unpacked[@]}"; do
    versions+="$p=$(apt-cache policy "$p:$arch" | awk '/Candidate:/ {print $2}') "
done
if [ "$present_stamp" != "$versions" ]; then
    download_dir="$(mktemp -d)"
    trap 'rm -rf "$download_dir"' EXIT
    chown _apt "$download_dir" 2>/dev/null || true
    (cd "$download_dir" && apt-get download -qq "${unpacked[@]/%/:$arch}")
    rm -rf "$unpacked_root"
    mkdir -p "$unpacked_root"
    for deb in "$download_dir"/*.deb; do
        dpkg-deb -x "$deb" "$unpacked_root"
    done
    echo "$versions" >"$stamp"
fi
