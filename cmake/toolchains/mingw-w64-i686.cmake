# 32-bit Windows (the bridge's deliverable build).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CARSIM_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW-w64.cmake)
