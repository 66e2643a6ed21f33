# Cross build for 64-bit ARM Linux with Debian's cross compiler and the
# arm64 (multiarch) builds of the libraries.  The built programs and tests
# run on this machine under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})

# Libraries and headers for the target (the multiarch arm64 ones and the
# cross toolchain's); programs, such as pkg-config, from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config answers for the arm64 libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triple}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# CTest, test discovery and the build-time data builders run the target's
# programs through the emulator; the end-to-end tests start the programs
# through the same prefix.  The programs load the multiarch arm64 libraries
# (libc6:arm64, libstdc++6:arm64) from the root: the cross toolchain's own
# copies under /usr/${triple} are another build of glibc, and its loader
# with the multiarch libc hangs every forked child.
set(emulator qemu-aarch64)
set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator})
set(CASTLE_LAUNCHER "${emulator}" CACHE STRING "Command the tests start the built programs through")
# The tests' waits for the emulated programs are stretched by this factor.
set(CASTLE_TIME_SCALE 4 CACHE STRING "Factor on the tests' waits for the programs")
