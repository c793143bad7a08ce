# The manager on Windows imports HalvAPI.dll and HalvIPC.dll. The recording double of the bus
# libraries is built as those two DLLs (HalvAPI.dll holds every function, HalvIPC.dll forwards
# its names there) into a folder of its own; a test program in that folder, with a copy of the
# manager beside it, makes Windows load the double in place of the bus.
set(recording_dir ${CMAKE_BINARY_DIR}/bin/recording-bus)

add_library(manager_recording_halvapi SHARED RecordingBus.cpp)
target_include_directories(manager_recording_halvapi PRIVATE ${PROJECT_SOURCE_DIR}/platform/halvoro/include
                                                             ${PROJECT_SOURCE_DIR}/lib/manager/include)
set_target_properties(manager_recording_halvapi PROPERTIES OUTPUT_NAME HalvAPI RUNTIME_OUTPUT_DIRECTORY ${recording_dir})
# Every function of the double is exported, none of the runtime linked into it.
target_link_options(manager_recording_halvapi PRIVATE
  -Wl,--exclude-libs,libgcc.a:libgcc_eh.a:libstdc++.a:libwinpthread.a)
carsim_warnings(manager_recording_halvapi)

add_library(manager_recording_halvipc SHARED RecordingHalvIPC.def)
set_target_properties(manager_recording_halvipc PROPERTIES OUTPUT_NAME HalvIPC LINKER_LANGUAGE CXX
                                                           RUNTIME_OUTPUT_DIRECTORY ${recording_dir})
add_dependencies(manager_recording_halvipc manager_recording_halvapi)

carsim_add_gtest(manager_port_test
  SOURCES CCarSimPortTest.cpp
  LIBRARIES HalvoroManager)

carsim_add_gtest(manager_layout_test
  SOURCES HalvoroManagerLayoutTest.cpp
  LIBRARIES HalvoroManager)

# The manager against the recording double; each case runs in a copy of the test program.
carsim_add_gtest(manager_sequence_test
  SOURCES HalvoroManagerTest.cpp ChildRunWindows.cpp CallLog.cpp
  LIBRARIES HalvoroManager manager_recording_halvapi)
target_include_directories(manager_sequence_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/halvoro/include)

foreach(test manager_port_test manager_layout_test manager_sequence_test)
  set_target_properties(${test} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${recording_dir})
  add_dependencies(${test} manager_recording_halvapi manager_recording_halvipc)
  add_custom_command(TARGET ${test} PRE_LINK
    COMMAND ${CMAKE_COMMAND} -E make_directory ${recording_dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:HalvoroManager> ${recording_dir}
    VERBATIM)
endforeach()
