# Toolchain file: a cross build for arm64 (64-bit Raspberry Pi OS, Debian
# arm64) on another Debian machine, with Debian's cross compiler
# (g++-aarch64-linux-gnu) and the arm64 library packages installed beside
# the machine's own (multiarch; `scripts/install-deps --arch arm64`). Used
# by `make ... ARCH=arm64`. The programs it builds run here through
# qemu-user registered with binfmt_misc, which the tests rely on.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config reads the arm64 libraries' files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# dpkg-buildflags (cmake/Hardening.cmake) and dpkg-architecture
# (packaging/) answer for arm64.
set(ENV{DEB_HOST_ARCH} arm64)
