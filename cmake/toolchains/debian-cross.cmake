# What the Debian cross targets share: the cross compilers, the target's multiarch
# libraries beside the native ones, and qemu-user as the emulator for tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${FLURN_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${FLURN_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${FLURN_TARGET_TRIPLET})

# XNNPACK and pthreadpool for the target are unpacked here rather than installed, since
# their packages would replace the native ones.
set(FLURN_UNPACKED_PREFIX /opt/flurn-cross/${FLURN_TARGET_ARCH}/usr)
list(APPEND CMAKE_PREFIX_PATH ${FLURN_UNPACKED_PREFIX})

# Dynamically linked target programs find their loader and C library under the cross
# prefix; qemu falls back to the real file system for the multiarch libraries. The
# unpacked libraries are also needed by other libraries (XNNPACK needs pthreadpool),
# which the programs' own run path does not cover.
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/${FLURN_TARGET_QEMU} -L /usr/${FLURN_TARGET_TRIPLET}
    -E LD_LIBRARY_PATH=${FLURN_UNPACKED_PREFIX}/lib/${FLURN_TARGET_TRIPLET})
