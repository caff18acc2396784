# Cross-compiling for Win32 with mingw-w64 (the POSIX thread model, for
# std::thread). MORVANE_MINGW_TRIPLE picks the target: x86_64-w64-mingw32
# (the default) or i686-w64-mingw32, the device's 32-bit word.
set(MORVANE_MINGW_TRIPLE x86_64-w64-mingw32 CACHE STRING "The mingw-w64 target triple")
# The test compilations CMake makes read this file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MORVANE_MINGW_TRIPLE)
string(REGEX MATCH "^[^-]+" processor "${MORVANE_MINGW_TRIPLE}")
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_C_COMPILER ${MORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVANE_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MORVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
