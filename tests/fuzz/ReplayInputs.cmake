# Runs a fuzz target once on every file of the given folders (regression fixtures and seeds) and
# fails when any run fails. Called by CTest as
#   cmake -DFUZZER=<program> -DINPUTS=<folder;file;...> -P ReplayInputs.cmake
# The folders are listed when the test runs, so a fixture added later needs no new configuration.
set(files)
foreach(input IN LISTS INPUTS)
  if(IS_DIRECTORY "${input}")
    file(GLOB_RECURSE found LIST_DIRECTORIES false "${input}/*")
    list(APPEND files ${found})
  elseif(EXISTS "${input}")
    list(APPEND files "${input}")
  endif()
endforeach()
list(FILTER files EXCLUDE REGEX "/\\.gitkeep$")
list(LENGTH files count)
if(count EQUAL 0)
  message(STATUS "no inputs to replay")
  return()
endif()
# The targets write their input files again and again: a file system in memory keeps them fast.
if(NOT DEFINED ENV{TMPDIR} AND IS_DIRECTORY /dev/shm)
  set(ENV{TMPDIR} /dev/shm)
endif()
# One run over all files: libFuzzer executes each named file once and stops at the first failure.
execute_process(COMMAND "${FUZZER}" -close_fd_mask=3 ${files} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed on one of its ${count} inputs (result ${result})")
endif()
message(STATUS "${count} inputs replayed")
