# Cross-compiling the 32-bit Windows build on Debian with mingw-w64. The
# -posix compilers are named on purpose: the plain i686-w64-mingw32-g++ is
# the win32 thread model, whose C++ library has no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_DLLTOOL i686-w64-mingw32-dlltool)
set(CMAKE_OBJDUMP i686-w64-mingw32-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Packages built for Windows outside that root (Qt for Windows above all) are
# named by CMAKE_PREFIX_PATH or their <Package>_DIR. With the mode ONLY every
# folder searched is taken below a root, so each of them must be a root too,
# or find_package never looks there; a root of its own is searched as it is.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
if(Qt6_DIR)
  cmake_path(GET Qt6_DIR PARENT_PATH qt_cmake_dir)
  cmake_path(GET qt_cmake_dir PARENT_PATH qt_lib_dir)
  cmake_path(GET qt_lib_dir PARENT_PATH qt_prefix)
  list(APPEND CMAKE_FIND_ROOT_PATH ${qt_prefix})
endif()

# Static runtime: the DLL and the test programs need only the system's own
# DLLs (kernel32, advapi32, user32, winmm, ws2_32, msvcrt).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine, in a prefix of this build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
