# Warnings are errors for our own code; third-party code (GoogleTest) keeps its own flags.
function(carsim_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

# carsim_add_gtest(<name> SOURCES <files...> [LIBRARIES <targets...>])
# Adds a GoogleTest executable, passes it the folder of its fixtures (CARSIM_TEST_DATA_DIR, the
# data/ folder beside the calling CMakeLists.txt) and the command prefix that runs a program of this
# build (CARSIM_TEST_EMULATOR: empty natively, qemu-i386 for the 32-bit build on a kernel without
# 32-bit support), and registers every test case with CTest.
function(carsim_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest GTest::gtest_main
                                        Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  # A Windows test starts the programs of its build itself, as Windows programs.
  set(emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  if(WIN32)
    set(emulator "")
  endif()
  target_compile_definitions(${name} PRIVATE CARSIM_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                             CARSIM_TEST_EMULATOR="${emulator}")
  if(WIN32)
    target_compile_definitions(${name} PRIVATE CARSIM_TEST_TEMP_ROOT="${CMAKE_BINARY_DIR}/test-tmp")
  endif()
  carsim_warnings(${name})
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()  # built and linked only: nothing here can run it
  endif()
  if(TARGET carsim_wine_prefix)
    add_dependencies(${name} carsim_wine_prefix)
    # Started once more only when Wine did not start it (cmake/run-under-wine); a failure is reported.
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/cmake/run-under-wine;${CMAKE_CROSSCOMPILING_EMULATOR}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED wine_server)
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# carsim_wine_prefix()
# In a Windows build whose tests run under Wine: the target carsim_wine_prefix sets up the Wine
# prefix (CMAKE_CROSSCOMPILING_EMULATOR names it) once, before any test program is run, so that
# programs started in parallel do not each try to create it. The test fixture wine_server starts
# the prefix's Wine server to stay 30 s after its last program: Debian's server ends at once, and
# a program that starts while it ends fails without a word.
function(carsim_wine_prefix)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  set(stamp ${CMAKE_BINARY_DIR}/wineprefix.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot.exe --init
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    COMMENT "Setting up the Wine prefix"
    VERBATIM)
  add_custom_target(carsim_wine_prefix DEPENDS ${stamp})

  set(server)
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(REGEX REPLACE "/wine64$" "/wineserver64" word "${word}")
    list(APPEND server "${word}")
  endforeach()
  # The server goes to the background; its output is closed, or CTest would wait on it. A server
  # that runs already (of a run a moment ago) refuses to start a second one, which is fine.
  add_test(NAME wine_server COMMAND sh -c "\"$@\" -p30 </dev/null >/dev/null 2>&1 || true" sh ${server})
  set_tests_properties(wine_server PROPERTIES FIXTURES_SETUP wine_server)
  # The first program of a Wine session starts the prefix's services, which inherit its output and
  # stay while the server does: started here with their output closed, so that CTest does not wait
  # for them at the end of the first test.
  add_test(NAME wine_services
    COMMAND sh -c "\"$@\" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true" sh ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(wine_services PROPERTIES FIXTURES_SETUP wine_server DEPENDS wine_server)
endfunction()

# carsim_install_library_keys(<target>)
# Copies the default library key tables (lib/product/data/library-keys.conf) beside the target's
# program, where the product library looks for them.
function(carsim_install_library_keys target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CARSIM_LIBRARY_KEYS_FILE} $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

# carsim_wx_target()
# Defines the interface target carsim_wx: the toolkit as the installer is built on it. On Windows
# that is the graphical library (for its message box) with the base library; elsewhere the base
# library alone, with the console message box of platform/wxconsole. wx-config names wxUSE_GUI=0
# only when asked for the base library alone, which FindwxWidgets does not do for the compile flags,
# so it is set here.
# The Windows build is the static MinGW-w64 one of scripts/install-deps, which has no wx-config (the
# only way FindwxWidgets finds a toolkit when cross compiling): it is found through wxWidgets' own
# CMake package, whose targets (wx::core, wx::base) carry the include folders, the definitions and
# the system libraries; global, as carsim_wx links them wherever it is first asked for.
function(carsim_wx_target)
  if(TARGET carsim_wx)
    return()
  endif()
  if(WIN32)
    find_package(wxWidgets CONFIG REQUIRED COMPONENTS core base GLOBAL)
  else()
    find_package(wxWidgets REQUIRED COMPONENTS base)
  endif()
  add_library(carsim_wx INTERFACE)
  target_include_directories(carsim_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(carsim_wx INTERFACE ${wxWidgets_DEFINITIONS})
  if(NOT WIN32)
    target_compile_definitions(carsim_wx INTERFACE wxUSE_GUI=0)
  endif()
  target_compile_options(carsim_wx INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(carsim_wx INTERFACE ${wxWidgets_LIBRARIES})
endfunction()

# carsim_add_benchmark(<name> SOURCES <files...> [LIBRARIES <targets...>])
# Adds a Google Benchmark executable under benchmarks/ of the build tree; scripts/bench runs every
# executable there. Benchmarks are not tests: CTest does not run them.
function(carsim_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
  carsim_warnings(${name})
endfunction()
