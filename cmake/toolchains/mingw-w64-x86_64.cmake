# 64-bit Windows.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CARSIM_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW-w64.cmake)

# The static Windows builds of Expat and wxWidgets (base and core) that scripts/install-deps makes
# (scripts/build-windows-deps) and keeps outside the clone, found before anything else: the script
# names their folder, whose name is the key of what they are built from.
execute_process(
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../../scripts/build-windows-deps --prefix
  OUTPUT_VARIABLE CARSIM_WINDOWS_DEPS_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_VARIABLE carsim_windows_deps_error ERROR_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE carsim_windows_deps_result)
if(NOT carsim_windows_deps_result EQUAL 0)
  message(FATAL_ERROR "${carsim_windows_deps_error}")
endif()
list(PREPEND CMAKE_FIND_ROOT_PATH ${CARSIM_WINDOWS_DEPS_PREFIX})
# A build folder configured on an earlier build of them (another recipe) forgets what it found
# there, so that the packages are looked up anew in the current one.
get_filename_component(carsim_windows_deps_root ${CARSIM_WINDOWS_DEPS_PREFIX} DIRECTORY)
get_cmake_property(carsim_cached_variables CACHE_VARIABLES)
foreach(variable IN LISTS carsim_cached_variables)
  string(FIND "${${variable}}" "${carsim_windows_deps_root}/" in_cache)
  string(FIND "${${variable}}/" "${CARSIM_WINDOWS_DEPS_PREFIX}/" in_current)
  if(in_cache EQUAL 0 AND NOT in_current EQUAL 0)
    unset(${variable} CACHE)
  endif()
endforeach()
