# Fails unless the executable's import table names exactly the allowed DLLs
# and it has no delay-import table: every other DLL the stub uses is loaded
# and bound at run time, after its DLL search order is set. Read back with
# the cross binutils' objdump.
#
#   cmake -DOBJDUMP=<objdump> -DFILE=<exe> "-DALLOWED=KERNEL32.dll;msvcrt.dll" -P check-imports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${FILE} failed (${status})")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
set(imported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: " "" name "${line}")
  string(TOUPPER "${name}" name)
  list(APPEND imported "${name}")
endforeach()
list(SORT imported)
set(expected "")
foreach(name IN LISTS ALLOWED)
  string(TOUPPER "${name}" name)
  list(APPEND expected "${name}")
endforeach()
list(SORT expected)
if(NOT imported STREQUAL expected)
  message(FATAL_ERROR "${FILE} imports [${imported}], expected exactly [${expected}]: a call into "
                      "another DLL must be bound at run time (setup/win32/system_dlls.cpp)")
endif()

# Data directory entry 13: its address and size are both zero without one.
if(NOT dump MATCHES "Entry d 00000000 00000000 Delay Import Directory")
  message(FATAL_ERROR "${FILE} has a delay-import table, which this check cannot list")
endif()
message(STATUS "${FILE} imports exactly [${imported}]")
