# Cross-builds for 32-bit ARM Linux with hard float (Debian armhf) and runs the target's
# programs under qemu. Needs what scripts/install-cross-deps.sh armhf installs.
set(FLURN_TARGET_TRIPLET arm-linux-gnueabihf)
set(FLURN_TARGET_ARCH armhf)
set(FLURN_TARGET_QEMU qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# Everything is built by the one compiler, so its notes on the argument passing of older
# releases do not apply.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
