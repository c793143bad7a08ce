# The bus on Windows: the program, the client DLLs and a tool on the manager, all as Windows
# programs under Wine, on the objects of IpcPrimitivesWin32.cpp. The bus program exists in the
# 64-bit build only, and only a build with an emulator runs these.
if(NOT TARGET halvoro-bus OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()

add_executable(halvoro_test_tool test_tool/TestToolMain.cpp)
target_link_libraries(halvoro_test_tool PRIVATE HalvoroManager)
carsim_warnings(halvoro_test_tool)

carsim_add_gtest(halvoro_windows_test
  SOURCES BusOnWindowsTest.cpp IpcPrimitivesWin32Test.cpp WindowsProgram.cpp
  LIBRARIES HalvAPI HalvIPC halvoro_ipc_primitives)
target_compile_definitions(halvoro_windows_test PRIVATE
  TEST_TOOL="$<TARGET_FILE:halvoro_test_tool>"
  HALVORO_BUS_PROGRAM="$<TARGET_FILE:halvoro-bus>")
add_dependencies(halvoro_windows_test halvoro_test_tool halvoro-bus)

# Ctrl-C reaches a program under Wine as a SIGINT to its process, which only the host can send.
add_test(NAME windows_bus_interrupt
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows-bus-interrupt ${CMAKE_CROSSCOMPILING_EMULATOR} --
          $<TARGET_FILE:halvoro-bus> $<TARGET_FILE:halvoro_test_tool> ${CMAKE_CURRENT_BINARY_DIR}/interrupt)
set_tests_properties(windows_bus_interrupt PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED wine_server)
