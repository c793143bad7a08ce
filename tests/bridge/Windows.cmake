# Finding and binding the solver library, against the real LoadLibraryA and GetProcAddress. The
# tests that run the bridge coupled to the manager run their cases in forked children and are not
# built for Windows.
carsim_add_gtest(bridge_loader_test
  SOURCES SimfileLookupTest.cpp BindingTest.cpp BoxesAsLines.cpp
  LIBRARIES carsim_vs_loader)
target_compile_definitions(bridge_loader_test PRIVATE
  VS_SOLVER_LIBRARY="$<TARGET_FILE:vs_solver>"
  VS_SOLVER_NO_STATEMENT="$<TARGET_FILE:vs_solver_no_statement>"
  VS_SOLVER_FEW_FUNCTIONS="$<TARGET_FILE:vs_solver_few_functions>")
add_dependencies(bridge_loader_test vs_solver vs_solver_no_statement vs_solver_few_functions)
