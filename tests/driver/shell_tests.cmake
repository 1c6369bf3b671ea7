# What the shell scenarios (shell_*_test.cpp) add to the end-to-end tests:
# the shell and COM libraries for reading links back, and a setup file whose
# payload lacks the main program (the driver's payload without QZPX.EXE), for
# the case where only the desktop link may be made. Included at the end of
# tests/driver/CMakeLists.txt, after the e2e tests are defined.

target_link_libraries(qz_e2e_tests PRIVATE shell32 ole32 uuid)

set(QZ_SHELL_NO_PROGRAM_PAYLOAD ${CMAKE_CURRENT_BINARY_DIR}/payload-without-program)
set(QZ_SHELL_NO_PROGRAM_SETUP ${CMAKE_CURRENT_BINARY_DIR}/e2e-setup-without-program.exe)
add_custom_command(
  OUTPUT ${QZ_SHELL_NO_PROGRAM_SETUP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QZ_SHELL_NO_PROGRAM_PAYLOAD}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${QZ_E2E_PAYLOAD} ${QZ_SHELL_NO_PROGRAM_PAYLOAD}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${QZ_SHELL_NO_PROGRAM_PAYLOAD}/QZPX.EXE
  COMMAND ${QZ_HOST_SETUP_PACK} --quiet --force --stub $<TARGET_FILE:setup-stub> -o ${QZ_SHELL_NO_PROGRAM_SETUP}
          ${QZ_SHELL_NO_PROGRAM_PAYLOAD}
  # After the driver's own setup file, whose command gives the payload its times.
  DEPENDS setup-stub qz_host_tools ${QZ_HOST_SETUP_PACK} ${QZ_E2E_PAYLOAD_STAMP} ${QZ_E2E_SETUP}
  COMMENT "Packing the driver's payload without its program behind the stub"
  VERBATIM)
add_custom_target(qz_shell_setups ALL DEPENDS ${QZ_SHELL_NO_PROGRAM_SETUP})
add_dependencies(qz_e2e_tests qz_shell_setups)

set_property(TEST e2e_english e2e_german APPEND PROPERTY ENVIRONMENT
  "QZ_SHELL_NO_PROGRAM_SETUP=${QZ_SHELL_NO_PROGRAM_SETUP}")
