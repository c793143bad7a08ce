# Finding and binding the solver library, against the real LoadLibraryA and GetProcAddress. The
# bridge's run tests (LoadAndRun, the callbacks) run their cases in forked children that share
# files with the test, and are not built for Windows; the coupled run below covers the whole run.
carsim_add_gtest(bridge_loader_test
  SOURCES SimfileLookupTest.cpp BindingTest.cpp BoxesAsLines.cpp
  LIBRARIES carsim_vs_loader)
target_compile_definitions(bridge_loader_test PRIVATE
  VS_SOLVER_LIBRARY="$<TARGET_FILE:vs_solver>"
  VS_SOLVER_NO_STATEMENT="$<TARGET_FILE:vs_solver_no_statement>"
  VS_SOLVER_FEW_FUNCTIONS="$<TARGET_FILE:vs_solver_few_functions>")
add_dependencies(bridge_loader_test vs_solver vs_solver_no_statement vs_solver_few_functions)

# The coupled run through the 64-bit DLLs under Wine, against the same run of the Linux build
# (the default preset, built first as for the 32-bit Linux build).
if(CMAKE_CROSSCOMPILING_EMULATOR AND TARGET halvoro-bus)
  set(CARSIM_HOST_BUILD_DIR "${CMAKE_SOURCE_DIR}/build/default"
      CACHE PATH "64-bit Linux build whose coupled run the Windows run is compared with")
  add_test(NAME windows_coupled_run
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows-coupled-run ${CMAKE_CROSSCOMPILING_EMULATOR} --
            $<TARGET_FILE:halvoro-bus> $<TARGET_FILE:carsim-solver> $<TARGET_FILE:vs_solver>
            ${CARSIM_HOST_BUILD_DIR} ${PROJECT_SOURCE_DIR}/platform/vs-solver/samples/bicycle.sim
            ${CMAKE_CURRENT_BINARY_DIR}/coupled-run)
  set_tests_properties(windows_coupled_run PROPERTIES TIMEOUT 180 FIXTURES_REQUIRED wine_server)
endif()
