# Shared by scripts/windows-deps.sh and the Windows build of the program so
# that the libraries and the program agree on compiler, runtime and sysroot.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix flavour, because the win32 flavour of Debian's GCC 12 ships a
# libstdc++ without std::thread, std::mutex and friends.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Appended rather than set so that roots given on the command line (e.g. a
# prefix of cross-built libraries) survive; CMake reads this file more than
# once per configure, and duplicate entries are harmless.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)

# Build tools must run on the host, while headers, libraries and package
# configs must never be picked up from the host's /usr.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
