# The plug-in cross-built for linux_arm64 (scripts/release): Debian's cross compiler, with the
# arm64 development packages that scripts/sysroot unpacks into bookworm-arm64 in place of the
# machine's own; programs (protoc, the gRPC code generator) stay the build machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT KX_SYSROOT_DIR)
  set(KX_SYSROOT_DIR "${CMAKE_CURRENT_LIST_DIR}/../build/sysroot")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KX_SYSROOT_DIR)
set(kx_dev_root "${KX_SYSROOT_DIR}/bookworm-arm64")

set(CMAKE_FIND_ROOT_PATH "${kx_dev_root}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${kx_dev_root}/usr/lib/aarch64-linux-gnu/pkgconfig:${kx_dev_root}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${kx_dev_root}")
# The packages' headers, architecture-specific ones first (OpenSSL's configuration, curl's).
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${kx_dev_root}/usr/include/aarch64-linux-gnu" "${kx_dev_root}/usr/include")
# Those headers put their own path into the code (gRPC's assertions): it is mapped to where a
# native build finds them, so that the executable's bytes do not depend on the folder of the
# root, whether the compiler is given its path whole or (through ccache) relative to the build.
file(RELATIVE_PATH kx_dev_root_relative "${CMAKE_BINARY_DIR}" "${kx_dev_root}")
set(CMAKE_CXX_FLAGS_INIT "-fmacro-prefix-map=${kx_dev_root}/=/ -fmacro-prefix-map=${kx_dev_root_relative}/=/")
# Archives named on the link line (-l:libgrpc++.a) are looked up there too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${kx_dev_root}/usr/lib/aarch64-linux-gnu")
