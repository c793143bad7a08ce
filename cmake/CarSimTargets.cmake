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
  target_compile_definitions(${name} PRIVATE CARSIM_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                             CARSIM_TEST_EMULATOR="${CMAKE_CROSSCOMPILING_EMULATOR}")
  carsim_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# carsim_install_library_keys(<target>)
# Copies the default library key tables (lib/product/data/library-keys.conf) beside the target's
# program, where the product library looks for them.
function(carsim_install_library_keys target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CARSIM_LIBRARY_KEYS_FILE} $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
