# Cross build for Windows with MinGW-w64 (posix thread model), included by the two toolchain files
# with CARSIM_MINGW_TRIPLE set. Links the compiler's runtime (libgcc, libstdc++, winpthread)
# statically, so the DLLs and programs need nothing beside the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${CARSIM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CARSIM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CARSIM_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${CARSIM_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${CARSIM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
