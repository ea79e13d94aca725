# Cross-compiling the arm64 (aarch64) Linux installer on an x86-64 machine:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux.cmake
#   cmake --build build-arm64 --target kvinstall
# The installer carries its own start-up and system calls, so only the
# cross compiler and the C library's headers for arm64 are needed; the
# programs run under qemu-aarch64 when ctest runs them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KV_CROSS_PREFIX aarch64-linux-gnu)
# clang, which is a cross compiler for every target and links with lld; the
# cross gcc package gives the headers and libgcc.
# -DKV_ARM64_GCC=ON takes the cross gcc instead, for comparison.
if(KV_ARM64_GCC)
  set(CMAKE_C_COMPILER ${KV_CROSS_PREFIX}-gcc)
  set(CMAKE_CXX_COMPILER ${KV_CROSS_PREFIX}-g++)
else()
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET ${KV_CROSS_PREFIX})
  set(CMAKE_CXX_COMPILER_TARGET ${KV_CROSS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${KV_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
