# Cross-builds for 64-bit ARM Linux (Debian arm64) and runs the target's programs under
# qemu. Needs what scripts/install-cross-deps.sh arm64 installs.
set(FLURN_TARGET_TRIPLET aarch64-linux-gnu)
set(FLURN_TARGET_ARCH arm64)
set(FLURN_TARGET_QEMU qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
