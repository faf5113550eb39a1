# Cross-building for 64-bit Windows with Debian's mingw-w64 gcc, posix
# thread model (g++-mingw-w64-x86-64-posix): std::thread and std::mutex
# need it. scripts/windows passes this file to Qt's configure and, through
# Qt's qt.toolchain.cmake, to the project's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELPHA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${KELPHA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELPHA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${KELPHA_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw root (and the roots that Qt's
# toolchain file adds), never from the build machine's /usr; programs run
# during the build are the build machine's own.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KELPHA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
