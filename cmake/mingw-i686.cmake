# Cross build for 32-bit Windows with MinGW-w64 (posix threads), fully static.
# Test executables run under Wine through scripts/wine-run.sh, each build folder
# with a Wine prefix of its own (<build>/wineprefix), made on first use.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VELKO_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VELKO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELKO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELKO_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VELKO_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELKO_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VELKO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The import library libz.dll.a would tie the exe to zlib1.dll; take the archive.
set(ZLIB_USE_STATIC_LIBS ON)
if(EXISTS /usr/${VELKO_MINGW_TRIPLE}/lib/libz.a)
  set(ZLIB_LIBRARY /usr/${VELKO_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "static zlib for Windows")
  set(ZLIB_INCLUDE_DIR /usr/${VELKO_MINGW_TRIPLE}/include CACHE PATH "")
endif()

# try_compile projects read this file too; only the real build gets a prefix.
get_filename_component(_velko_scripts "${CMAKE_CURRENT_LIST_DIR}/../scripts" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_velko_scripts}/wine-run.sh;--prefix;${CMAKE_BINARY_DIR}/wineprefix")

# The installer ships with every translation and spends its time in zlib and
# the system's hashing, so its own code is built for size (-O3 made it half
# again as large).
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "")
