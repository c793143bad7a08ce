# The installer built for Windows, run under Wine against Wine's own files, registry and message
# boxes, and compared with the Linux build (the default preset, built first) on the same scenarios.
add_executable(meet_boxes windows/MeetBoxes.cpp)
target_compile_definitions(meet_boxes PRIVATE UNICODE _UNICODE)
target_link_options(meet_boxes PRIVATE -municode)
target_link_libraries(meet_boxes PRIVATE gdi32)
carsim_warnings(meet_boxes)

add_executable(installer_crash_probe WIN32 windows/CrashProbe.cpp)
target_link_libraries(installer_crash_probe PRIVATE carsim_installer)
carsim_warnings(installer_crash_probe)

if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(CARSIM_HOST_BUILD_DIR "${CMAKE_SOURCE_DIR}/build/default"
      CACHE PATH "64-bit Linux build whose runs the Windows runs are compared with")
  add_test(NAME installer_same_as_linux
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/same-as-linux ${CMAKE_CROSSCOMPILING_EMULATOR} --
            ${CARSIM_HOST_BUILD_DIR}/app/installer/CarSimSetup $<TARGET_FILE:CarSimSetup>
            $<TARGET_FILE:meet_boxes> $<TARGET_FILE:installer_crash_probe> ${CMAKE_CURRENT_BINARY_DIR}/same-as-linux
            ${PROJECT_SOURCE_DIR}/platform/sample-installation ${CMAKE_CURRENT_SOURCE_DIR}/data)
  # Skipped (77) where the Linux build cannot run as an administrator.
  set_tests_properties(installer_same_as_linux PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
endif()
